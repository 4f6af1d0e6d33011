// The farbfeld module of doc/writing-a-module.md, built from the page's own
// code: pictures stored through it are farbfeld files to the byte, load back
// as they were, and bad files are refused with their reason.
#include "brevane/registry.hpp"
#include "scratch_directory.hpp"
#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace ts = vesk::tessane::ts;

namespace {

class writing_a_module : public ::testing::Test {
protected:
    // Only the page's module: CORVANE_MODULE_DIR is this folder's own.
    void SetUp() override { vesk::brevane::registry::instance().set_search_paths({CORVANE_MODULE_DIR}); }
    void TearDown() override { vesk::brevane::registry::instance().set_search_paths({}); }

    test_support::scratch_directory scratch;
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string big_endian_32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::uint16_t component(int x, int y, int c) { return std::uint16_t(0x1234 * (1 + x) + 0x0101 * y + 0x4000 * c); }

}  // namespace

TEST_F(writing_a_module, stores_a_farbfeld_file_to_the_byte_and_loads_it_back_as_it_was) {
    const int width = 3;
    const int height = 2;
    const ts::picture_ptr picture = ts::make_picture<ts::r16g16b16a16>(width, height);
    std::string expected = "farbfeld" + big_endian_32(width) + big_endian_32(height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(picture->data()) + y * picture->pitch();
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                row[4 * x + c] = component(x, y, c);
                expected += {char(component(x, y, c) >> 8), char(component(x, y, c) & 0xff)};
            }
    }
    const std::string path = scratch.at("sky.ff");
    ASSERT_TRUE(ts::store(path, picture)) << ts::last_error();
    EXPECT_EQ(file_bytes(path), expected);

    // Found by its first bytes as well as by its extension.
    const std::string renamed = scratch.write("sky.data", expected);
    for (const std::string& source : {path, renamed}) {
        const ts::picture_ptr loaded = ts::load(source);
        ASSERT_TRUE(loaded) << source << ": " << ts::last_error();
        ASSERT_EQ(loaded->format->pixel_format, L"r16g16b16a16");
        ASSERT_EQ(loaded->width(), width);
        ASSERT_EQ(loaded->height(), height);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(loaded->data()) + y * loaded->pitch();
            for (int x = 0; x < width * 4; ++x) EXPECT_EQ(row[x], component(x / 4, y, x % 4)) << x << "," << y;
        }
    }
}

TEST_F(writing_a_module, refuses_bad_files_with_their_reason) {
    const std::string header = "farbfeld" + big_endian_32(2) + big_endian_32(2);
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"cut-in-row-1.ff", header + std::string(16 + 3, '\x7f'), "the file ends in row 1"},
        {"not-farbfeld.ff", "farbfelt" + header.substr(8) + std::string(32, '\0'), "not a farbfeld file"},
        // 70000 x 70000 pixels of 8 bytes from a file of 16 bytes: refused
        // before anything is allocated.
        {"bomb-70000.ff", "farbfeld" + big_endian_32(70000) + big_endian_32(70000), "70000x70000"},
    };
    for (const auto& each : cases) {
        EXPECT_FALSE(ts::load(scratch.write(each.name, each.bytes))) << each.name;
        EXPECT_NE(ts::last_error().find(each.reason), std::string::npos) << each.name << ": " << ts::last_error();
    }
}
