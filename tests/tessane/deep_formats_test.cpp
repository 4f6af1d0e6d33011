// The formats of more depth: r16g16b16a16 and r32g32b32a32f, their sizes and
// conversions to and from every format.
#include <tessane/tessane.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ts = vesk::tessane::ts;
using rgba_float = ts::r32g32b32a32f<unsigned char, ts::default_storage<unsigned char>>;

namespace {

// T must be the component type of the picture's format, because both the row length and the pitch
// are counted in components.
template <typename T>
std::vector<T> components(const ts::picture& p) {
    std::vector<T> out;
    const int per_row = p.width() * p.format->channels;
    for (int y = 0; y < p.height(); ++y) {
        // The cast comes before the offset so that the pitch advances by components. Five
        // r16g16b16a16 pixels have a pitch of 20, which is 40 bytes.
        const T* row = reinterpret_cast<const T*>(p.data()) + static_cast<std::ptrdiff_t>(y) * p.pitch();
        out.insert(out.end(), row, row + per_row);
    }
    return out;
}

// The values are packed without padding and must number width * channels * height. Bytes between
// the end of a row and the next pitch keep the 0xEE marker.
template <template <typename, typename> class Format, typename T>
ts::picture_ptr picture_of(int width, int height, const std::vector<T>& values) {
    ts::picture_ptr p = ts::make_picture<Format>(width, height);
    std::memset(p->data(), 0xEE, static_cast<std::size_t>(p->size()));
    const int per_row = width * p->format->channels;
    for (int y = 0; y < height; ++y)
        std::memcpy(reinterpret_cast<T*>(p->data()) + static_cast<std::ptrdiff_t>(y) * p->pitch(),
                    values.data() + y * per_row, static_cast<std::size_t>(per_row) * sizeof(T));
    return p;
}

}  // namespace

// Sizes are in bytes while pitches are in components: 20 components * 2 rows give 80 bytes at two
// bytes each and 160 at four.
TEST(DeepFormats, SizesNamesAndPlanes) {
    const ts::picture_ptr words = ts::make_picture<ts::r16g16b16a16>(5, 2);
    EXPECT_EQ(words->format->pixel_format, L"r16g16b16a16");
    EXPECT_EQ(words->format->channels, 4);
    EXPECT_EQ(words->pitch(), 20);  // components
    EXPECT_EQ(words->size(), 80);
    const ts::picture_ptr floats = ts::make_picture<ts::r32g32b32a32f>(5, 2);
    EXPECT_EQ(floats->format->pixel_format, L"r32g32b32a32f");
    EXPECT_EQ(floats->size(), 160);
    // The premultiplied flag is reached through the concrete type, and the static cast is valid
    // only because this picture was made with exactly that format.
    EXPECT_FALSE(static_cast<const rgba_float&>(*floats->format).premultiplied);
    // Sizes past 32 bits are refused at every component width.
    EXPECT_EQ(ts::make_picture<ts::r16g16b16a16>(16384, 16384)->size(), 0);
    // INT_MAX / 8 pixels of four components in two rows are 2147483640 components, which still
    // fit; the four bytes of each component push the size over. In the line above, 2^30 components
    // of two bytes miss the limit by one.
    EXPECT_EQ(ts::make_picture<ts::r32g32b32a32f>(INT_MAX / 8, 2)->size(), 0);
    // The converting construction keeps whether colours are premultiplied.
    ts::image<unsigned char, ts::r32g32b32a32f> concrete(3, 3, 1, 1, false);
    concrete.format->premultiplied = true;
    const ts::picture general(concrete);
    EXPECT_TRUE(static_cast<const rgba_float&>(*general.format).premultiplied);
}

TEST(DeepFormats, SixteenBitsGoThroughFloatsAndEightBitsThroughSixteenUnchanged) {
    std::vector<std::uint16_t> words;
    // The multiplier spreads the 84 words over the 16-bit range, so low and high bytes both vary
    // and a loss of precision would show.
    for (int i = 0; i < 4 * 7 * 3; ++i) words.push_back(static_cast<std::uint16_t>((i * 4099 + 17) % 65536));
    // Indexes 3 and 7 are the alphas of the first two pixels, set to both extremes. The first
    // pixel's colours 17, 4116 and 8215 must survive an alpha of 0, since nothing here is
    // premultiplied.
    words[3] = 0;
    words[7] = 65535;
    const ts::picture_ptr source = picture_of<ts::r16g16b16a16>(7, 3, words);
    const ts::picture_ptr floats = ts::convert(source, L"r32g32b32a32f", 0);
    ASSERT_TRUE(floats);
    EXPECT_EQ(components<float>(*floats)[5], words[5] / 65535.0f);
    const ts::picture_ptr back = ts::convert(floats, L"r16g16b16a16", 0);
    ASSERT_TRUE(back);
    // Exact equality is asked for: scaling by 65535 into a float and back must restore each word.
    EXPECT_EQ(components<std::uint16_t>(*back), words);

    // Widening multiplies by 257, so 255 becomes 65535 and 2 becomes 514, and the order changes
    // from blue first to red first. The last pixel keeps its colours although its alpha is 0.
    const std::vector<unsigned char> bgra = {0, 1, 2, 3, 250, 128, 127, 255, 9, 8, 7, 0};
    const ts::picture_ptr eight = picture_of<ts::b8g8r8a8>(3, 1, bgra);
    const ts::picture_ptr deep = ts::convert(eight, L"r16g16b16a16", 0);
    ASSERT_TRUE(deep);
    EXPECT_EQ(components<std::uint16_t>(*deep),
              (std::vector<std::uint16_t>{514, 257, 0, 771, 32639, 32896, 64250, 65535, 1799, 2056, 2313, 0}));
    const ts::picture_ptr again = ts::convert(deep, L"b8g8r8a8", 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(components<unsigned char>(*again), bgra);
}

// Goes from bytes to a deep format, on to each target and back to bytes. The targets include the
// deep format itself.
TEST(DeepFormats, EveryFormatConvertsToAndFromTheDeepOnes) {
    const std::vector<unsigned char> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 51, 102, 153};
    const ts::picture_ptr source = picture_of<ts::r8g8b8>(2, 2, rgb);
    for (const wchar_t* deep : {L"r16g16b16a16", L"r32g32b32a32f"}) {
        const ts::picture_ptr converted = ts::convert(source, deep, 0);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->format->pixel_format, deep);
        for (const wchar_t* target : {L"r8g8b8", L"b8g8r8a8", L"l8", L"r32g32b32f", L"r16g16b16a16", L"r32g32b32a32f"}) {
            const ts::picture_ptr out = ts::convert(converted, target, 0);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->format->pixel_format, target);
            EXPECT_EQ(out->width(), 2);
            const ts::picture_ptr rgb_again = ts::convert(out, L"r8g8b8", 0);
            ASSERT_TRUE(rgb_again);
            // Grey can't give the colours back, so for l8 only the format, the width and the fact
            // that it converts are checked.
            if (std::wstring(target) != L"l8") {
                EXPECT_EQ(components<unsigned char>(*rgb_again), rgb) << std::string(target, target + std::wcslen(target));
            }
        }
        // Alpha added is full.
        EXPECT_EQ(components<unsigned char>(*ts::convert(converted, L"b8g8r8a8", 0))[3], 255);
    }
}

TEST(DeepFormats, PremultipliedColoursBecomeStraightOnlyWhereTheTargetIsStraight) {
    // Premultiplied half red at half alpha, and a pixel of alpha 0.
    const std::vector<float> values = {0.25f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Red is stored as 0.25 with alpha 0.5, so its straight value is 0.25 / 0.5 = 0.5.
    ts::picture_ptr source = picture_of<ts::r32g32b32a32f>(2, 1, values);
    // The flag has to be set before converting; without it the stored 0.25 would be taken as
    // straight red.
    static_cast<rgba_float&>(*source->format).premultiplied = true;
    const ts::picture_ptr straight = ts::convert(source, L"r16g16b16a16", 0);
    ASSERT_TRUE(straight);
    // 0.5 * 65535 is 32767.5, which rounds up to 32768 for both red and alpha. The pixel of alpha
    // 0 must give zeros, so it can't simply be divided by its alpha.
    EXPECT_EQ(components<std::uint16_t>(*straight), (std::vector<std::uint16_t>{32768, 0, 0, 32768, 0, 0, 0, 0}));
    const ts::picture_ptr bgra = ts::convert(source, L"b8g8r8a8", 0);
    // The same half is 127.5 in eight bits, rounded to 128, and red now sits at index 2.
    EXPECT_EQ(components<unsigned char>(*bgra), (std::vector<unsigned char>{0, 0, 128, 128, 0, 0, 0, 0}));
    // Without alpha the colours stay as stored: the picture over black.
    EXPECT_EQ(components<float>(*ts::convert(source, L"r32g32b32f", 0))[0], 0.25f);
}

// Alters the plane record after the buffer was allocated, so the record and the buffer no longer
// agree.
TEST(DeepFormats, PicturesWhoseRowsLieOutsideTheirBufferAreNotConverted) {
    ts::picture_ptr broken = ts::make_picture<ts::r16g16b16a16>(4, 4);
    broken->planes.front().pitch = 8;  // components for two pixels a row, fewer than the four it claims
    // The buffer holds 4 * 16 = 64 components, but row 39 would start at component 39 * 8 = 312.
    broken->planes.front().height = 40;
    EXPECT_FALSE(ts::convert(broken, L"r8g8b8", 0));
}
