// Pictures written by ImageMagick, loaded through the hdr module and through
// stb_image's stbi_loadf: the floats must be the same bits.
#include "rgbe_test_files.hpp"

#include "tessane/tessane.hpp"

#include "stb_image_peer.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace ts = vesk::tessane::ts;
using namespace hdr_test;

namespace {

// The floats are allocated by stb_image and must go back through stbi_image_free, hence the
// deleter. A null pointer means the load failed, and the sizes then mean nothing.
struct stb_picture {
    std::unique_ptr<float, void (*)(void*)> floats{nullptr, stbi_image_free};
    int width = 0;
    int height = 0;
};

stb_picture stb_load(const boost::filesystem::path& path) {
    stb_picture picture;
    int components = 0;
    // The final 3 asks for three floats per pixel whatever the file holds; components merely
    // receives the file's own count.
    picture.floats.reset(stbi_loadf(path.c_str(), &picture.width, &picture.height, &components, 3));
    return picture;
}

// Compares every component bit for bit, row by row past our padding.
void expect_same_floats(const ts::picture& ours, const stb_picture& theirs) {
    // The sizes must agree before any row is read, as the loops below index both pictures by the
    // peer's size.
    ASSERT_EQ(ours.width(), theirs.width);
    ASSERT_EQ(ours.height(), theirs.height);
    int mismatches = 0;
    for (int y = 0; y < theirs.height; ++y) {
        const float* stb_row = theirs.floats.get() + static_cast<std::ptrdiff_t>(y) * theirs.width * 3;
        const float* row = pixel(ours, 0, y);
        // Every mismatch is counted, but only the first five are printed.
        for (int i = 0; i < 3 * theirs.width; ++i)
            if (bits_of(row[i]) != bits_of(stb_row[i]) && ++mismatches <= 5)
                ADD_FAILURE() << "row " << y << " component " << i << ": " << row[i] << " vs " << stb_row[i];
    }
    EXPECT_EQ(mismatches, 0);
}

bool starts_with_rle_marker(const boost::filesystem::path& path, int width) {
    std::ifstream in(path.string(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t data = file.find("\n-Y ");
    // The search starts one past the match, because the match itself begins with a newline. What
    // follows the resolution line's end is the first pixel data.
    const std::size_t after = data == std::string::npos ? data : file.find('\n', data + 1);
    return after != std::string::npos && file.compare(after + 1, 4, rle_marker(width)) == 0;
}

class hdr_peer : public scratch_files {};

TEST_F(hdr_peer, ImageMagickPicturesMatchStbImage) {
    // The widths lie on both sides of 8, where run-length coding begins, and around 128, the
    // longest literal. 2049 needs both width bytes of the marker.
    const std::pair<int, int> sizes[] = {{1, 1},   {5, 3},   {7, 2},    {8, 8},    {33, 17},
                                         {127, 9}, {128, 4}, {129, 5}, {301, 203}, {2049, 41}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const boost::filesystem::path path = dir() / ("plasma-" + std::to_string(width) + ".hdr");
        const std::string command = "convert -seed " + std::to_string(width) + " -size " + std::to_string(width) +
                                    "x" + std::to_string(height) + " plasma:fractal '" + path.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Without this check, flat output from ImageMagick would let the comparison pass with the
        // run-length decoder never used.
        if (width >= 8) {
            ASSERT_TRUE(starts_with_rle_marker(path, width)) << "ImageMagick wrote no run-length data";
        }
        const stb_picture theirs = stb_load(path);
        ASSERT_TRUE(theirs.floats) << stbi_failure_reason();
        const ts::picture_ptr ours = ts::load(path);
        ASSERT_TRUE(ours);
        expect_same_floats(*ours, theirs);
    }
}

// ImageMagick only writes exponents near 128; this covers all 256, denormal
// results included.
TEST_F(hdr_peer, EveryExponentMatchesStbImage) {
    std::vector<rgbe> pixels;
    for (int e = 0; e < 256; ++e) {
        pixels.push_back({255, (e * 37) & 255, 1 + e % 2, e});
        pixels.push_back({1, 128, 17, e});
    }
    // The 512 pixels make 128 flat rows at width 4 and 32 run-length rows at width 16, so both
    // ways of reading meet every exponent.
    for (const int width : {4, 16}) {
        SCOPED_TRACE(width);
        const bytes data = width < 8 ? flat(pixels) : rle_literal_scanlines(width, pixels);
        const boost::filesystem::path path = write("exponents.hdr", header(width, 512 / width) + data);
        const stb_picture theirs = stb_load(path);
        ASSERT_TRUE(theirs.floats) << stbi_failure_reason();
        const ts::picture_ptr ours = ts::load(path);
        ASSERT_TRUE(ours);
        expect_same_floats(*ours, theirs);
    }
}

}  // namespace
