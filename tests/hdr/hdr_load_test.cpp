// The hdr module loaded through the image library, on files written here.
#include "rgbe_test_files.hpp"

#include "tessane/tessane.hpp"

#include <boost/pointer_cast.hpp>

namespace ts = vesk::tessane::ts;
using namespace hdr_test;

namespace {

// Tests build a file's bytes in memory. The load helper puts them on disk first, since ts::load
// takes a path, and a null picture is how a refusal shows.
class hdr_load : public scratch_files {
protected:
    ts::picture_ptr load(const bytes& content, const std::string& name = "picture.hdr") const {
        return ts::load(write(name, content));
    }
};

// Comparing bits instead of values leaves no rounding tolerance and tells -0 from 0. The fourth
// byte of p is the exponent its three components share.
void expect_pixel(const ts::picture& picture, int x, int y, const rgbe& p) {
    const float* rgb = pixel(picture, x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(bits_of(rgb[c]), bits_of(reference_component(p[c], p[3])))
            << "pixel " << x << "," << y << " component " << c;
}

// Neighbours differ in every byte, so a shifted or swapped pixel shows: the first is 0, 5, 255,
// 120 and the next 7, 18, 254, 121. Exponents stay within 120 to 139. Flat data made from these
// does not start with the bytes 2, 2 that open a run-length marker.
std::vector<rgbe> varied_pixels(int count) {
    std::vector<rgbe> pixels;
    for (int i = 0; i < count; ++i) pixels.push_back({(i * 7) & 255, (i * 13 + 5) & 255, (255 - i) & 255, 120 + i % 20});
    return pixels;
}

void expect_pixels(const ts::picture& picture, int width, const std::vector<rgbe>& pixels) {
    // Pixels are listed row by row: at width 5, index 7 is x 2, y 1.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        expect_pixel(picture, static_cast<int>(i) % width, static_cast<int>(i) / width, pixels[i]);
}

TEST_F(hdr_load, ConvertsTheWorkedPixels) {
    // A component is its byte times 2 to the power of exponent minus 136. So 128 with exponent 128
    // is 128/256 = 0.5, 64 with 129 is 64/128 = 0.5, and 255 with 136 stays 255. Exponent 0 gives
    // zeros whatever the other bytes hold.
    const auto picture = load(header(4, 1) + raw({128, 64, 32, 128, 64, 16, 32, 129, 255, 255, 255, 136, 200, 100, 50, 0}));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format->pixel_format, L"r32g32b32f");
    const float expected[4][3] = {{0.5f, 0.25f, 0.125f}, {0.5f, 0.125f, 0.25f}, {255, 255, 255}, {0, 0, 0}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel(*picture, x, 0)[c], expected[x][c]) << x << "," << c;
}

// Includes the exponents whose results are single-precision denormals.
TEST_F(hdr_load, EveryExponentGivesTheDoublePrecisionProduct) {
    std::vector<rgbe> pixels;
    for (int e = 0; e < 256; ++e) pixels.push_back({255, (e * 37) & 255, 1 + e % 2, e});
    while (pixels.size() % 7 != 0) pixels.push_back({3, 2, 1, 255});
    // The 256 pixels were filled up to 259, which makes 37 whole rows of 7. At that width the data
    // is flat, so the bytes reach the conversion without run-length decoding.
    const int height = static_cast<int>(pixels.size()) / 7;
    const auto picture = load(header(7, height) + flat(pixels));
    ASSERT_TRUE(picture);
    expect_pixels(*picture, 7, pixels);
}

TEST_F(hdr_load, RoutesBothExtensionsToTheModule) {
    const bytes file = header(1, 1) + raw({128, 64, 32, 128});
    for (const char* name : {"a.hdr", "b.pic", "C.HDR"}) EXPECT_TRUE(load(file, name)) << name;
}

// The sizes are compared only when loads is true; refused cases carry zeros there.
struct header_case {
    const char* name;
    bytes file;
    bool loads;
    int width;
    int height;
};

TEST_F(hdr_load, HeadersAreReadLineByLine) {
    const bytes px = raw({128, 64, 32, 128});
    const std::string long_text(300, 'x');
    // Two sizes below are picked for overflow. 4294967297 is 2^32 + 1 and would become a loadable
    // 1 if cut to 32 bits. 44000 x 4096 pixels of 12 bytes are 2162688000 bytes, just past the
    // largest signed 32-bit number.
    const std::vector<header_case> cases = {
        {"magic without question mark", "#RADIANCE\n\n-Y 1 +X 1\n" + px, false, 0, 0},
        {"blank second line", "#?X\n\n-Y 2 +X 3\n" + repeated(6, {128, 64, 32, 128}), true, 3, 2},
        {"no FORMAT line", "#?RADIANCE\nSOFTWARE=test\n\n-Y 1 +X 1\n" + px, true, 1, 1},
        {"other FORMAT", header(1, 1, "FORMAT=32-bit_rle_xyze\n") + px, true, 1, 1},
        {"exposure and gamma do not scale",
         header(640, 480, "FORMAT=32-bit_rle_rgbe\nEXPOSURE=2.0\nGAMMA=2.2\n") +
             [] {
                 // A width of 640 lies in the run-length range, so each of the 480 rows gets its
                 // own marker and runs.
                 bytes rows;
                 for (int y = 0; y < 480; ++y) rows += rle_solid_scanline(640, 128, 64, 32, 128);
                 return rows;
             }(),
         true, 640, 480},
        {"carriage return before the blank line's newline",
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\r\n-Y 1 +X 1\n" + px, false, 0, 0},
        {"second line starts with a zero byte", "#?RADIANCE\n" + raw({0}) + "\n\n-Y 1 +X 1\n" + px, false, 0, 0},
        {"empty file", "", false, 0, 0},
        {"magic line only", "#?RADIANCE\n", false, 0, 0},
        {"ends before the blank line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", false, 0, 0},
        {"no resolution line", "#?RADIANCE\n\n", false, 0, 0},
        {"text after the resolution", "#?RADIANCE\n\n-Y 1 +X 1 and more\n" + px, true, 1, 1},
        {"resolution after a blank", "#?RADIANCE\n\n -Y 1 +X 1\n" + px, false, 0, 0},
        {"resolution +Y", "#?RADIANCE\n\n+Y 1 +X 1\n" + px, false, 0, 0},
        {"resolution -X", "#?RADIANCE\n\n-Y 1 -X 1\n" + px, false, 0, 0},
        {"resolution with one number", "#?RADIANCE\n\n-Y 1\n" + px, false, 0, 0},
        {"negative height", "#?RADIANCE\n\n-Y -1 +X 1\n" + px, false, 0, 0},
        {"negative width", "#?RADIANCE\n\n-Y 1 +X -1\n" + px, false, 0, 0},
        {"count past int", "#?RADIANCE\n\n-Y 4294967297 +X 1\n" + px, false, 0, 0},
        {"floats past a 32-bit size", "#?RADIANCE\n\n-Y 44000 +X 4096\n" + px, false, 0, 0},
        // The newline after 127 bytes must not pass for the blank line.
        {"header line of 127 bytes before its newline", "#?RADIANCE\n" + std::string(127, 'x') + "\n\n-Y 1 +X 1\n" + px,
         true, 1, 1},
        {"header line of 300 bytes", "#?RADIANCE\n" + long_text + "\n\n-Y 1 +X 1\n" + px, true, 1, 1},
        {"magic line of 300 bytes", "#?" + long_text + "\n\n-Y 1 +X 1\n" + px, true, 1, 1},
        {"resolution line of 300 bytes", "#?RADIANCE\n\n-Y 1 +X 1" + long_text + "\n" + px, true, 1, 1},
        {"no rows", header(10, 0) + "trailing", true, 10, 0},
        {"no columns", header(0, 3) + "trailing", true, 0, 3},
        {"no rows and no newline", "#?RADIANCE\n\n-Y 0 +X 5", true, 5, 0},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = load(c.file);
        // This has to stop the test on a mismatch, since the lines below read the picture. A
        // picture with no rows or no columns still counts as loaded and is not null.
        ASSERT_EQ(static_cast<bool>(picture), c.loads);
        if (!picture) continue;
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
        // Empty pictures have no corner to read. In the others the first and last pixel hold the
        // same colour, so the pair shows that the data began at the right byte and reached the
        // end. It also shows that EXPOSURE and GAMMA left the values alone.
        if (c.width > 0 && c.height > 0) {
            expect_pixel(*picture, 0, 0, {128, 64, 32, 128});
            expect_pixel(*picture, c.width - 1, c.height - 1, {128, 64, 32, 128});
        }
    }
}

TEST_F(hdr_load, DecodesTheWorkedRunLengthScanline) {
    const bytes g = raw({1, 2, 3, 4, 125, 126, 127, 128});
    // The channels follow one another, each filling 8 samples. A head above 128 is a run of head
    // minus 128: 136, 64 is eight times 64, and 132, 16, 132, 32 is four of each. A head of 8
    // announces eight literal bytes. The last channel is exponent 129, which divides by 128, so 64
    // becomes 0.5.
    const auto picture = load(header(8, 1) + rle_marker(8) + raw({136, 64}) + raw({8}) + g +
                              raw({132, 16, 132, 32}) + raw({136, 129}));
    ASSERT_TRUE(picture);
    for (int x = 0; x < 8; ++x) {
        const float* rgb = pixel(*picture, x, 0);
        EXPECT_EQ(rgb[0], 0.5f);
        // bytes holds plain char, which may be signed; without the cast 128 could turn into -128.
        EXPECT_EQ(rgb[1], static_cast<unsigned char>(g[x]) / 128.0f);
        EXPECT_EQ(rgb[2], x < 4 ? 0.125f : 0.25f);
    }
}

// Odd widths leave padding between rows; 130 needs a literal of 128.
TEST_F(hdr_load, RunLengthRowsStartAtThePitch) {
    for (const int width : {9, 130, 1001}) {
        SCOPED_TRACE(width);
        const std::vector<rgbe> pixels = varied_pixels(width * 3);
        const auto picture = load(header(width, 3) + rle_literal_scanlines(width, pixels));
        ASSERT_TRUE(picture);
        // The pitch counts floats and is rounded up to a multiple of four: width 9 has 27 floats
        // and a pitch of 28, width 130 has 390 and 392.
        EXPECT_EQ(picture->pitch(), (3 * width + 3) / 4 * 4);
        expect_pixels(*picture, width, pixels);
    }
}

TEST_F(hdr_load, FlatRowsStartAtThePitch) {
    const std::vector<rgbe> pixels = varied_pixels(10);
    const auto picture = load(header(5, 2) + flat(pixels));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pitch(), 16);
    const float* data = reinterpret_cast<const float*>(picture->data());
    // Reads the buffer directly at the second row's expected start. Five pixels take 15 floats, so
    // index 15 is padding and pixel 5 begins at 16.
    EXPECT_EQ(data[16], reference_component(pixels[5][0], pixels[5][3]));
    expect_pixels(*picture, 5, pixels);
}

// Widths outside 8..32767 are flat even when their bytes look like markers.
TEST_F(hdr_load, OnlyWidthsFrom8To32767AreRunLengthCoded) {
    for (const int width : {7, 8, 32767, 32768}) {
        SCOPED_TRACE(width);
        const bool rle = width >= 8 && width <= 32767;
        // These are the bytes a marker for this width would have: 2, 2, 0, 7 for width 7. For
        // 32768 the mask drops the top bit and leaves 2, 2, 0, 0. A loader that looked for markers
        // at these widths would lose the first pixel.
        const rgbe marker_pixel = {2, 2, 0x7f & (width >> 8), width & 0xff};
        const bytes data = rle ? rle_solid_scanline(width, 100, 50, 25, 130)
                               : flat({marker_pixel}) + repeated(width - 1, {100, 50, 25, 130});
        const auto picture = load(header(width, 1) + data);
        ASSERT_TRUE(picture);
        expect_pixel(*picture, 0, 0, rle ? rgbe{100, 50, 25, 130} : marker_pixel);
        expect_pixel(*picture, width - 1, 0, {100, 50, 25, 130});
    }
}

TEST_F(hdr_load, AScanlineWithoutMarkerMakesTheRestFlat) {
    const std::vector<rgbe> rest = varied_pixels(16);
    // The last 16 pixels are two rows of flat data, 64 bytes with no marker. The loader has to
    // notice the change at the third row and take the rest as it stands.
    const bytes file = header(8, 4) + rle_solid_scanline(8, 128, 64, 32, 128) +
                       rle_solid_scanline(8, 128, 64, 32, 128) + flat(rest);
    const auto picture = load(file);
    ASSERT_TRUE(picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) expect_pixel(*picture, x, y, {128, 64, 32, 128});
    for (int i = 0; i < 16; ++i) expect_pixel(*picture, i % 8, 2 + i / 8, rest[static_cast<std::size_t>(i)]);
    // One byte less leaves the last pixel without its exponent.
    EXPECT_FALSE(load(file.substr(0, file.size() - 1)));
}

// The smallest file a picture fits in is not refused as too short.
TEST_F(hdr_load, APictureOfLongRunsFitsTheSmallestFile) {
    bytes file = header(127, 3);
    // 255 is the longest run, 127 samples. Each row is then 4 marker bytes and four 2-byte
    // packets, so 12 bytes carry 127 pixels.
    for (int y = 0; y < 3; ++y) file += rle_marker(127) + repeated(4, {128 + 127, 7});
    const auto picture = load(file);
    ASSERT_TRUE(picture);
    expect_pixel(*picture, 126, 2, {7, 7, 7, 7});
    EXPECT_FALSE(load(file.substr(0, file.size() - 1)));
}

struct broken_rle_case {
    const char* name;
    int height;
    bytes pixel_data;
};

// Each case is tried as the end of the file and with more bytes after it, so
// that packets are checked both near the end and inside a full buffer. Without
// the check it makes, each would decode.
TEST_F(hdr_load, BrokenRunLengthDataGivesNoPicture) {
    const bytes r = run_channel(8, 128);
    // Each row has 8 samples per channel. The faulty heads miss that narrowly: 132 and 5 add up to
    // 4 + 5 = 9, and 137 is a run of 9. In the last case the runs of 7 agree with their own
    // marker, so only the marker's width is at odds with the picture.
    const std::vector<broken_rle_case> cases = {
        {"marker of another width", 1, rle_marker(9) + r + r + r + r},
        {"packet of count 0", 1, rle_marker(8) + raw({0}) + r + r + r + r},
        {"run past the channel end", 1, rle_marker(8) + raw({140, 1}) + r + r + r},
        {"literal past the channel end", 1, rle_marker(8) + raw({132, 1, 5, 1, 2, 3, 4, 5}) + r + r + r},
        {"run past the end of the last channel", 1, rle_marker(8) + r + r + r + raw({137, 128})},
        {"second scanline's marker of another width", 2,
         rle_marker(8) + r + r + r + r + rle_marker(7) + raw({135, 128, 135, 128, 135, 128, 135, 128})},
    };
    for (const broken_rle_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(header(8, c.height) + c.pixel_data));
        // Read as packets, the added bytes are valid runs of one (129 is 128 + 1), so they bring
        // in no fault of their own.
        EXPECT_FALSE(load(header(8, c.height) + c.pixel_data + bytes(400, '\x81')));
    }
}

struct broken_case {
    const char* name;
    bytes pixel_data;
};

TEST_F(hdr_load, PixelDataCutShortGivesNoPicture) {
    const std::vector<rgbe> pixels = varied_pixels(16);
    // A whole first row, so that the run-length cuts below fall in the second.
    const bytes scanline = rle_literal_scanlines(8, std::vector<rgbe>(pixels.begin(), pixels.begin() + 8));
    const std::vector<broken_case> cases = {
        {"marker", scanline + raw({2, 2})},
        {"packet head", scanline + rle_marker(8) + raw({136})},
        {"literal", scanline + rle_marker(8) + raw({8, 1, 2, 3})},
        {"flat rest", flat(pixels).substr(0, 63)},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(header(8, 2) + c.pixel_data));
    }
    // Width 7 is flat from the first row, so this cut meets the loader without any marker having
    // been looked for.
    const bytes always_flat = header(7, 2) + flat(varied_pixels(14));
    EXPECT_FALSE(load(always_flat.substr(0, always_flat.size() - 1)));
    // A few bytes announcing 1.9 GB of floats.
    EXPECT_FALSE(load(header(4000, 40000) + scanline));
}

TEST_F(hdr_load, UnreadablePathsGiveNoPicture) {
    EXPECT_FALSE(ts::load(dir() / "missing.hdr"));
    // The folder exists and has the right extension, so only reading it can fail.
    boost::filesystem::create_directory(dir() / "folder.hdr");
    EXPECT_FALSE(ts::load(dir() / "folder.hdr"));
}

}  // namespace
