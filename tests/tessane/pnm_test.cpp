// PNM files written through ts::store (the pnm module and the image library's
// writer), read back byte for byte and by ImageMagick.
#include "picture_samples.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"

#include <gtest/gtest.h>

namespace ts = vesk::tessane::ts;
using namespace picture_samples;

namespace {

class pnm : public scratch {};

TEST_F(pnm, EveryFormatIsWrittenAsTheExtensionAsksAndImageMagickReadsOurPixels) {
    struct kind {
        const char* extension;
        bool grey_for_l8_only;  // .pnm: P5 for grey pictures, P6 for the others
        bool grey;
    };
    const kind kinds[] = {{".ppm", false, false}, {".pgm", false, true}, {".pnm", true, false}};
    const int width = 5, height = 3;  // rows padded in every format
    for (const std::wstring& format : all_formats()) {
        const ts::picture_ptr picture = make(format, width, height);
        for (const kind& k : kinds) {
            const bool grey = k.grey_for_l8_only ? format == L"l8" : k.grey;
            const std::string name = vesk::brevane::to_string(format) + k.extension;
            const std::string path = in_dir(name);
            ASSERT_TRUE(ts::store(path, picture)) << name << ": " << ts::last_error();
            const bytes expected = pixels_as(picture, grey ? L"l8" : L"r8g8b8");
            const std::string header = std::string(grey ? "P5" : "P6") + "\n5 3\n255\n";
            EXPECT_EQ(contents(path), header + std::string(expected.begin(), expected.end())) << name;
            write_file(dir() / "raw", expected);
            EXPECT_EQ(run("compare -metric AE -size 5x3 -depth 8 " + std::string(grey ? "gray:" : "rgb:") + in_dir("raw") +
                          " " + path + " null:"),
                      "0")
                << name;
        }
    }
}

TEST_F(pnm, StreamsThatRefuseBytesAndPicturesWithoutRowsAreRefusedWithAReason) {
    std::FILE* read_only = std::fopen(in_dir("x").c_str(), "w+");
    ASSERT_NE(read_only, nullptr);
    std::fclose(read_only);
    read_only = std::fopen(in_dir("x").c_str(), "r");
    EXPECT_FALSE(ts::write_pnm(read_only, make(L"r8g8b8", 4, 4), ts::pnm_type::pixmap));
    EXPECT_NE(vesk::brevane::last_refusal().find("cannot write: Bad file descriptor"), std::string::npos);
    std::fclose(read_only);

    // A surface whose buffer the pool could not give: its rows are nowhere.
    ts::picture_ptr rowless = make(L"l8", 4, 4);
    rowless->format->reallocate(0);
    EXPECT_FALSE(ts::write_pnm(stdout, rowless, ts::pnm_type::graymap));
    EXPECT_EQ(vesk::brevane::last_refusal(), "the picture's rows lie outside its buffer");

    // No pixels (a Radiance file of "-Y 0 +X 4" loads as one): no file of no rows either.
    for (const auto& sides : {std::pair<int, int>{4, 0}, {0, 4}}) {
        std::FILE* scratch = std::tmpfile();
        ASSERT_NE(scratch, nullptr);
        EXPECT_FALSE(ts::write_pnm(scratch, make(L"r8g8b8", sides.first, sides.second), ts::pnm_type::pixmap));
        EXPECT_EQ(vesk::brevane::last_refusal(), "a " + std::to_string(sides.first) + "x" +
                                                     std::to_string(sides.second) + " picture has no pixels to write");
        EXPECT_EQ(std::ftell(scratch), 0L);
        std::fclose(scratch);
        EXPECT_FALSE(ts::store(in_dir("empty.ppm"), make(L"r8g8b8", sides.first, sides.second)));
    }

    EXPECT_FALSE(ts::store(in_dir("missing/x.ppm"), make(L"l8", 4, 4)));
    // Every writer of .ppm files is tried: the pnm module first, by merit.
    EXPECT_EQ(ts::last_error().find("modules pnm and qtpix refused"), 0u) << ts::last_error();
    EXPECT_NE(ts::last_error().find("No such file or directory"), std::string::npos) << ts::last_error();
    EXPECT_FALSE(ts::store(in_dir("none.ppm"), ts::picture_ptr()));
    EXPECT_NE(ts::last_error().find("no picture to write"), std::string::npos) << ts::last_error();
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"x"});
}

}  // namespace
