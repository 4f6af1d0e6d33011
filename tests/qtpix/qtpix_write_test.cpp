// Pictures written through ts::store by the qtpix module: lossless formats
// give ImageMagick exactly our pixels, ?quality reaches the encoder, what Qt
// cannot write is refused with a reason, and Qt's own 128 MB read limit gives
// way to the image library's.
#include "picture_samples.hpp"

#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace ts = vesk::tessane::ts;
using namespace picture_samples;

namespace {

class qtpix_write : public scratch {};

// What the file must hold as ImageMagick reads it, for a picture of format.
struct expectation {
    const char* magick_raw;  // ImageMagick's raw format of the reference bytes
    std::wstring bytes_as;   // how our pixels become those bytes
};

expectation expected_for(const std::wstring& format) {
    if (format == L"l8") return {"gray", L"l8"};
    return {"rgb", L"r8g8b8"};
}

TEST_F(qtpix_write, LosslessFormatsHoldExactlyOurPixels) {
    const int width = 13, height = 7;
    for (const char* file : {"png", "tiff", "webp?quality=100", "bmp"}) {
        for (const std::wstring& format : all_formats()) {
            ts::picture_ptr picture = make(format, width, height);
            // Alpha of 255: the colours alone are compared here.
            if (format == L"b8g8r8a8")
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) picture->data()[y * picture->pitch() + 4 * x + 3] = 255;
            const std::string name = vesk::brevane::to_string(format) + "." + file;
            ASSERT_TRUE(ts::store(in_dir(name), picture)) << name << ": " << ts::last_error();
            const std::string path = in_dir(name.substr(0, name.find('?')));
            const expectation e = expected_for(format);
            write_file(dir() / "raw", pixels_as(picture, e.bytes_as));
            EXPECT_EQ(run("compare -metric AE -size 13x7 -depth 8 " + std::string(e.magick_raw) + ":" + in_dir("raw") +
                          " " + path + " null:"),
                      "0")
                << name;
        }
    }
}

TEST_F(qtpix_write, AlphaIsKeptWhereTheFormatHasIt) {
    const ts::picture_ptr picture = make(L"b8g8r8a8", 9, 4);
    ASSERT_TRUE(ts::store(in_dir("alpha.png"), picture)) << ts::last_error();
    // ImageMagick's RGBA of the file against ours.
    bytes rgba;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            const unsigned char* p = picture->data() + y * picture->pitch() + 4 * x;
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    write_file(dir() / "raw", rgba);
    EXPECT_EQ(run("compare -metric AE -size 9x4 -depth 8 rgba:" + in_dir("raw") + " " + in_dir("alpha.png") + " null:"),
              "0");
    // And our reader gives the same bytes back.
    const ts::picture_ptr loaded = ts::load(in_dir("alpha.png"));
    ASSERT_TRUE(loaded) << ts::last_error();
    EXPECT_EQ(pixels_as(loaded, L"b8g8r8a8"), pixels_as(picture, L"b8g8r8a8"));
}

// A PNG's colour type, byte 25 of the file (in its IHDR): 2 RGB, 6 RGBA.
int png_colour_type(const boost::filesystem::path& file) {
    const std::string content = contents(file);
    return content.size() > 25 ? static_cast<unsigned char>(content[25]) : -1;
}

TEST_F(qtpix_write, OpaquePicturesAreWrittenWithoutAlpha) {
    ts::picture_ptr picture = make(L"b8g8r8a8", 21, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x) picture->data()[y * picture->pitch() + 4 * x + 3] = 255;
    ASSERT_TRUE(ts::store(in_dir("opaque.png"), picture)) << ts::last_error();
    EXPECT_EQ(png_colour_type(dir() / "opaque.png"), 2);
    EXPECT_EQ(pixels_as(ts::load(in_dir("opaque.png")), L"b8g8r8a8"), pixels_as(picture, L"b8g8r8a8"));
    // One pixel not opaque, the last of a row past the eight-pixel blocks, keeps alpha.
    picture->data()[3 * picture->pitch() + 4 * 20 + 3] = 254;
    ASSERT_TRUE(ts::store(in_dir("translucent.png"), picture)) << ts::last_error();
    EXPECT_EQ(png_colour_type(dir() / "translucent.png"), 6);
    // The same, inside a block.
    picture->data()[3 * picture->pitch() + 4 * 20 + 3] = 255;
    picture->data()[4 * picture->pitch() + 4 * 2 + 3] = 0;
    ASSERT_TRUE(ts::store(in_dir("hole.png"), picture)) << ts::last_error();
    EXPECT_EQ(png_colour_type(dir() / "hole.png"), 6);
}

// A PNG's bit depth and colour type, bytes 24 and 25 (in its IHDR): 0 grey, 2 RGB, 6 RGBA.
std::pair<int, int> png_depth_and_type(const boost::filesystem::path& file) {
    const std::string content = contents(file);
    if (content.size() <= 25) return {-1, -1};
    return {static_cast<unsigned char>(content[24]), static_cast<unsigned char>(content[25])};
}

// ?grey=auto writes grey where every pixel is grey and opaque; without it the
// picture keeps its colour type. What is read back is the picture either way.
TEST_F(qtpix_write, GreyAutoWritesGreyPicturesAsGrey) {
    const auto greyed = [](ts::picture_ptr picture, int channels) {
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x) {
                unsigned char* p = picture->data() + y * picture->pitch() + channels * x;
                p[1] = p[2] = p[0];
                if (channels == 4) p[3] = 255;
            }
        return picture;
    };
    const ts::picture_ptr grey_rgb = greyed(make(L"r8g8b8", 19, 6), 3);
    const ts::picture_ptr grey_bgra = greyed(make(L"b8g8r8a8", 19, 6), 4);
    ts::picture_ptr coloured = greyed(make(L"r8g8b8", 19, 6), 3);
    coloured->data()[5 * coloured->pitch() + 3 * 18 + 1] ^= 1;  // the very last pixel
    ts::picture_ptr translucent = greyed(make(L"b8g8r8a8", 19, 6), 4);
    translucent->data()[2 * translucent->pitch() + 4 * 7 + 3] = 128;
    ts::picture_ptr deep = ts::make_picture<ts::r16g16b16a16>(5, 3);
    auto* words = reinterpret_cast<std::uint16_t*>(deep->data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint16_t* p = words + y * deep->pitch() + 4 * x;
            p[0] = p[1] = p[2] = static_cast<std::uint16_t>(4099 * (y * 5 + x) + 1);
            p[3] = 65535;
        }
    struct row {
        const char* name;
        ts::picture_ptr picture;
        const char* query;
        std::pair<int, int> written;
    };
    const std::vector<row> table = {
        {"grey rgb", grey_rgb, "?grey=auto", {8, 0}},
        {"grey rgb, by default", grey_rgb, "", {8, 2}},
        {"grey rgb, grey=no", grey_rgb, "?grey=no", {8, 2}},
        {"opaque grey bgra", grey_bgra, "?grey=auto", {8, 0}},
        {"one pixel coloured", coloured, "?grey=auto", {8, 2}},
        {"grey but translucent", translucent, "?grey=auto", {8, 6}},
        {"16-bit grey", deep, "?grey=auto", {16, 0}},
    };
    int file = 0;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        const std::string name = "grey" + std::to_string(file++) + ".png";
        ASSERT_TRUE(ts::store(in_dir(name + r.query), r.picture)) << ts::last_error();
        EXPECT_EQ(png_depth_and_type(dir() / name), r.written);
        const bool deep_file = r.written.first == 16;
        const std::wstring as = deep_file ? L"r16g16b16a16" : L"b8g8r8a8";
        EXPECT_EQ(pixels_as(ts::load(in_dir(name + (deep_file ? "?pixel=native" : ""))), as), pixels_as(r.picture, as));
    }
    // A grey file is the smaller; ImageMagick reads it as grey, with our pixels.
    EXPECT_LT(boost::filesystem::file_size(dir() / "grey0.png"), boost::filesystem::file_size(dir() / "grey1.png"));
    EXPECT_EQ(run("identify -format %[channels] " + in_dir("grey0.png")), "gray");
    write_file(dir() / "raw", pixels_as(grey_rgb, L"r8g8b8"));
    EXPECT_EQ(run("compare -metric AE -size 19x6 -depth 8 rgb:" + in_dir("raw") + " " + in_dir("grey0.png") + " null:"),
              "0");
}

TEST_F(qtpix_write, LevelIsTheZlibLevelOfPng) {
    // A gradient, which zlib compresses.
    const ts::picture_ptr picture = ts::make_picture<ts::r8g8b8>(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 3 * 64; ++x) picture->data()[y * picture->pitch() + x] = static_cast<unsigned char>(x + y);
    ASSERT_TRUE(ts::store(in_dir("stored.png?level=0"), picture)) << ts::last_error();
    ASSERT_TRUE(ts::store(in_dir("best.png?level=9"), picture)) << ts::last_error();
    ASSERT_TRUE(ts::store(in_dir("default.png"), picture)) << ts::last_error();
    // Level 0 stores the rows: at least their bytes; level 9 does no worse than Qt's default.
    EXPECT_GE(boost::filesystem::file_size(dir() / "stored.png"), 64u * (64 * 3 + 1));
    EXPECT_LT(boost::filesystem::file_size(dir() / "best.png"), boost::filesystem::file_size(dir() / "stored.png"));
    EXPECT_LE(boost::filesystem::file_size(dir() / "best.png"), boost::filesystem::file_size(dir() / "default.png"));
    for (const char* name : {"stored.png", "best.png"})
        EXPECT_EQ(pixels_as(ts::load(in_dir(name)), L"r8g8b8"), pixels_as(picture, L"r8g8b8")) << name;
}

TEST_F(qtpix_write, QualityReachesTheEncoder) {
    const ts::picture_ptr picture = make(L"r8g8b8", 64, 64);
    ASSERT_TRUE(ts::store(in_dir("low.jpg?quality=5"), picture)) << ts::last_error();
    ASSERT_TRUE(ts::store(in_dir("high.jpg?quality=95"), picture)) << ts::last_error();
    EXPECT_LT(boost::filesystem::file_size(dir() / "low.jpg") * 2, boost::filesystem::file_size(dir() / "high.jpg"));
    EXPECT_NE(run("identify " + in_dir("high.jpg")).find("JPEG 64x64"), std::string::npos);
}

TEST_F(qtpix_write, RefusalsSayWhyAndLeaveNoFile) {
    const ts::picture_ptr picture = make(L"r8g8b8", 8, 8);
    const std::pair<std::string, std::string> cases[] = {
        {"b.jpg?quality=101", "quality=101 is not a whole number from 0 to 100"},
        {"c.jpg?quality=high", "quality=high is not a whole number from 0 to 100"},
        {"c.jpg?quality=99999999999999999999", "quality=99999999999999999999 is not a whole number from 0 to 100"},
        {"c.jpg?quality=5&quality=6", "parameter 'quality' is given twice"},
        {"c.jpg?qualty=5", "unknown parameter 'qualty' (did you mean 'quality'?); it takes quality, level, grey"},
        {"h.png?grey=yes", "grey=yes is none of no or auto"},
        {"missing/d.png", "No such file or directory"},
        {"f.png?level=10", "level=10 is not a whole number from 0 to 9"},
        {"g.jpg?level=3", "level is the compression of PNG files only"},
    };
    for (const auto& [name, reason] : cases) {
        EXPECT_FALSE(ts::store(in_dir(name), picture)) << name;
        EXPECT_NE(ts::last_error().find("module qtpix refused"), std::string::npos) << ts::last_error();
        EXPECT_NE(ts::last_error().find(reason), std::string::npos) << ts::last_error();
    }
    // Qt reads GIF files but writes none: no writer is asked.
    EXPECT_FALSE(ts::store(in_dir("a.gif"), picture));
    EXPECT_NE(ts::last_error().find("no module accepts"), std::string::npos) << ts::last_error();
    EXPECT_FALSE(ts::store(in_dir("e.png"), ts::make_picture<ts::r8g8b8>(0, 3)));
    EXPECT_NE(ts::last_error().find("0 x 3 pixels has nothing to write"), std::string::npos) << ts::last_error();
    EXPECT_TRUE(names_in(dir()).empty());
}

TEST_F(qtpix_write, ReadersHonourThePictureByteLimit) {
    ASSERT_TRUE(ts::store(in_dir("small.png"), make(L"r8g8b8", 64, 32)));
    const std::int64_t needed = 64 * 32 * 4;
    ts::set_max_picture_bytes(needed - 1);
    EXPECT_FALSE(ts::load(in_dir("small.png")));
    EXPECT_NE(ts::last_error().find("a 64x32 picture needs 8192 bytes, more than the limit of 8191"), std::string::npos)
        << ts::last_error();
    ts::set_max_picture_bytes(needed);
    EXPECT_TRUE(ts::load(in_dir("small.png"))) << ts::last_error();
    ts::set_max_picture_bytes(INT64_MAX);
    EXPECT_EQ(ts::max_picture_bytes(), INT32_MAX);

    // Past Qt's own 128 MB default: Qt decodes this to 4 bytes a pixel.
    ASSERT_EQ(run("convert -size 5800x5800 xc:'#102030' PNG24:" + in_dir("big.png")), "");
    const ts::picture_ptr big = ts::load(in_dir("big.png"));
    ASSERT_TRUE(big) << ts::last_error();
    EXPECT_EQ(big->width(), 5800);
    EXPECT_EQ(big->data()[4 * 5799 * 5800 + 2], 0x10);
}

}  // namespace

// Qt's own line goes to the reason, not to standard error.
TEST_F(qtpix_write, QtsMessagesGoToTheReason) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ts::store(in_dir("wide.webp"), make(L"r8g8b8", 16385, 2)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(ts::last_error().find("(QWebpHandler::write() source image too large for WebP"), std::string::npos)
        << ts::last_error();
}
