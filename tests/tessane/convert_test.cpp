/*
 * Exercises ts::convert by building small pictures with known pixels, converting them and
 * comparing the result byte for byte. Byte sources are written row by row over a buffer pre-filled
 * with a marker, so padding that leaked into a result would show as 0xEE. Results pass through one
 * shared check of format, size, pitch and pixels. The later tests cover cropped windows,
 * conversions that must return an empty pointer, and the empty picture, which must still convert.
 */
#include <tessane/tessane.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ts = vesk::tessane::ts;
using bytes = std::vector<unsigned char>;

namespace {

// The first plane's pixel bytes, row by row, without the padding.
bytes pixel_bytes(const ts::picture& p) {
    // Pitch and channel counts are used here as byte offsets, which holds only for formats with
    // one byte per component. Rows start at the window's own data pointer, so a cropped picture
    // yields just its window.
    bytes out;
    const int row_bytes = p.width() * p.format->channels;
    for (int y = 0; y < p.height(); ++y) {
        const unsigned char* row = p.data() + y * p.pitch();
        out.insert(out.end(), row, row + row_bytes);
    }
    return out;
}

// Fills the first plane's pixel bytes; the padding keeps a marker value.
template <template <typename, typename> class Format>
ts::picture_ptr picture_of(int width, int height, const bytes& pixels) {
    // The pixels must hold width * channels * height bytes, since each row is copied without a
    // bounds check. A 5 wide l8 row takes 5 bytes of an 8 byte pitch, leaving three marker bytes
    // behind it.
    ts::picture_ptr p = ts::make_picture<Format>(width, height);
    std::fill(p->data(), p->data() + p->size(), 0xEE);
    const int row_bytes = width * p->format->channels;
    for (int y = 0; y < height; ++y)
        std::copy(pixels.begin() + y * row_bytes, pixels.begin() + (y + 1) * row_bytes, p->data() + y * p->pitch());
    return p;
}

// ASSERT_TRUE leaves only this helper when the conversion gave nothing. It keeps the lines below
// from dereferencing an empty pointer, while the calling test carries on.
void expect_rgb(const ts::picture_ptr& converted, int width, int height, const bytes& expected) {
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->format->pixel_format, L"r8g8b8");
    EXPECT_EQ(converted->width(), width);
    EXPECT_EQ(converted->height(), height);
    // Rows are padded to a multiple of four: 5 pixels take 15 bytes and a pitch of 16, while 4
    // pixels take exactly 12.
    EXPECT_EQ(converted->pitch(), (3 * width + 3) / 4 * 4);
    EXPECT_EQ(pixel_bytes(*converted), expected);
}

}  // namespace

// Covers values below 0 and above 1, both infinities and NaN, which has to come out as 0.
TEST(Convert, FloatsAreClampedAndRounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {
        -0.5f, 0.0f, 0.25f, 0.75f, 1.0f, 2.0f,     // row 0
        nan, inf, -inf, 0.5f, 0.999f, 0.001f,      //
        0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 1.0f / 255,  // row 1
        0.9f, 0.95f, 0.05f, 0.01f, 0.99f, 0.7f,    //
    };
    ts::picture_ptr source = ts::make_picture<ts::r32g32b32f>(4, 2);
    float* floats = reinterpret_cast<float*>(source->data());
    // size() is in bytes, so a quarter of it is the number of floats: 4 * 3 * 2 = 24. The pitch
    // used below counts floats as well, so it is added to the float pointer.
    std::fill(floats, floats + source->size() / 4, 9.0f);
    for (int y = 0; y < 2; ++y)
        std::copy(values.begin() + y * 12, values.begin() + (y + 1) * 12, floats + y * source->pitch());

    bytes expected;
    for (float value : values) {
        // clamp to [0, 1], scale to 0..255, round half up
        const float clamped = std::isnan(value) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, value));
        // For 0.5 this is 127.5 + 0.5 = 128, and for 0.25 it is 63.75 + 0.5 = 64.25, floored to
        // 64.
        expected.push_back(static_cast<unsigned char>(std::floor(clamped * 255.0f + 0.5f)));
    }
    // The first row is also checked against literal bytes, so a mistake in the formula above can't
    // pass unnoticed by agreeing with itself.
    EXPECT_EQ(bytes(expected.begin(), expected.begin() + 12),
              (bytes{0, 0, 64, 191, 255, 255, 0, 255, 0, 128, 255, 0}));
    expect_rgb(ts::convert(source, L"r8g8b8", 0), 4, 2, expected);
}

TEST(Convert, GreyIsReplicated) {
    // Five grey pixels leave padding in the source row, and the 15 colour bytes leave one in the
    // target, so both pitches must be honoured.
    const ts::picture_ptr source = picture_of<ts::l8>(5, 2, {0, 1, 127, 200, 255, 9, 8, 7, 6, 5});
    expect_rgb(ts::convert(source, L"r8g8b8", 0), 5, 2,
               {0, 0, 0, 1, 1, 1, 127, 127, 127, 200, 200, 200, 255, 255, 255,  //
                9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5, 5, 5});
}

TEST(Convert, BlueGreenRedAlphaIsReorderedWithoutAlpha) {
    const ts::picture_ptr source = picture_of<ts::b8g8r8a8>(3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,  //
                                                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
    expect_rgb(ts::convert(source, L"r8g8b8", 0), 3, 2,
               {3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, 19, 18, 17, 23, 22, 21});
}

TEST(Convert, OtherFormatsRoundTripThroughColour) {
    const bytes colour = {0, 10, 20, 30, 40, 50, 255, 128, 1, 7, 7, 7, 99, 100, 101, 250, 251, 252};
    const ts::picture_ptr source = picture_of<ts::r8g8b8>(3, 2, colour);
    for (const wchar_t* via : {L"b8g8r8a8", L"r32g32b32f"}) {
        // The trace shows the length of the wide name, 8 or 10, which is enough to tell the two
        // formats apart.
        SCOPED_TRACE(std::wstring(via).size());
        const ts::picture_ptr middle = ts::convert(source, via, 0);
        ASSERT_TRUE(middle);
        EXPECT_EQ(middle->format->pixel_format, via);
        expect_rgb(ts::convert(middle, L"r8g8b8", 0), 3, 2, colour);
    }
    // Alpha is opaque when it is added.
    const ts::picture_ptr with_alpha = ts::convert(source, L"b8g8r8a8", 0);
    // The first pixel is red 0, green 10, blue 20, so blue comes first in memory and the added
    // alpha is byte 3.
    EXPECT_EQ(with_alpha->data()[3], 255);
    EXPECT_EQ(with_alpha->data()[0], 20);

    // Grey colour goes to grey of the same level.
    const ts::picture_ptr grey = ts::convert(picture_of<ts::r8g8b8>(2, 1, {0, 0, 0, 200, 200, 200}), L"l8", 0);
    ASSERT_TRUE(grey);
    EXPECT_EQ(pixel_bytes(*grey), (bytes{0, 200}));
}

TEST(Convert, ReadsTheCroppedWindow) {
    ts::picture_ptr source = picture_of<ts::l8>(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    const int x = 1, y = 1, w = 2, h = 2;
    // The window starts at 1 * 4 + 1 = 5. Its rows read 11, 12 and then, one full pitch of 4
    // later, 21, 22.
    source->format->crop(source->planes, x, y, w, h, 0);
    expect_rgb(ts::convert(source, L"r8g8b8", 0), 2, 2, {11, 11, 11, 12, 12, 12, 21, 21, 21, 22, 22, 22});
}

TEST(Convert, SameFormatUnknownNamesAndBrokenSources) {
    const ts::picture_ptr colour = picture_of<ts::r8g8b8>(2, 2, bytes(12, 5));
    // Asking for the format a picture already has returns the same picture, not a copy; the
    // comparison is between pointers.
    EXPECT_EQ(ts::convert(colour, L"r8g8b8", 0), colour);
    EXPECT_FALSE(ts::convert(colour, L"rgb", 0));
    EXPECT_FALSE(ts::convert(colour, L"", 0));
    EXPECT_FALSE(ts::convert(colour, L"R8G8B8", 0));
    EXPECT_FALSE(ts::convert(ts::picture_ptr(), L"r8g8b8", 0));

    // A source whose buffer could not be had converts to nothing.
    const ts::picture_ptr unallocated = ts::make_picture<ts::l8>(70000, 70000);
    // 70000 * 70000 is 4.9 billion bytes, past a 32-bit size, so the picture exists but has no
    // buffer.
    ASSERT_EQ(unallocated->data(), nullptr);
    EXPECT_FALSE(ts::convert(unallocated, L"r8g8b8", 0));

    // A window reaching past the buffer is refused, not read.
    ts::picture_ptr grey = picture_of<ts::l8>(4, 4, bytes(16, 1));
    const int x = 2, y = 2, w = 4, h = 4;
    // The offset is 2 * 4 + 2 = 10 and the fourth row would end at 10 + 3 * 4 + 4 = 26, beyond the
    // 16 bytes there are.
    grey->format->crop(grey->planes, x, y, w, h, 0);
    EXPECT_FALSE(ts::convert(grey, L"r8g8b8", 0));

    // Nothing to convert still gives a picture of the requested format.
    const ts::picture_ptr empty = ts::convert(ts::make_picture<ts::l8>(0, 0), L"r8g8b8", 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->format->pixel_format, L"r8g8b8");
    EXPECT_EQ(empty->width(), 0);
}
