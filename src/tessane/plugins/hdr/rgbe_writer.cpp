#include "rgbe_writer.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/picture_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float float_of(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Negative numbers and NaN count as 0.
float non_negative(float value) { return value > 0.0f ? value : 0.0f; }

// The first x from `from` on where three equal bytes start, or width.
int next_run(const unsigned char* channel, int from, int width) {
    int x = from;
#if defined(__SSE2__)
    for (; x + 18 <= width; x += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel + x));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel + x + 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel + x + 2));
        const int found = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, next), _mm_cmpeq_epi8(next, after)));
        if (found != 0) return x + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    for (; x + 2 < width; ++x)
        if (channel[x] == channel[x + 1] && channel[x] == channel[x + 2]) return x;
    return width;
}

// The end of the run of channel[from]'s value that starts at from.
int run_end(const unsigned char* channel, int from, int width) {
    const unsigned char value = channel[from];
    int x = from + 1;
#if defined(__SSE2__)
    const __m128i repeated = _mm_set1_epi8(static_cast<char>(value));
    for (; x + 16 <= width; x += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel + x));
        const int differs = ~_mm_movemask_epi8(_mm_cmpeq_epi8(here, repeated)) & 0xffff;
        if (differs != 0) return x + __builtin_ctz(static_cast<unsigned>(differs));
    }
#endif
    while (x < width && channel[x] == value) ++x;
    return x;
}

// The planar run-length coding of one scanline's channel: runs of three or
// more equal bytes as (128 + count, byte), count up to 127; the bytes between
// them as (count, bytes...), count up to 128. Answers the end of the output.
unsigned char* encode_channel(const unsigned char* channel, int width, unsigned char* out) {
    int x = 0;
    while (x < width) {
        const int run_start = next_run(channel, x, width);
        while (x < run_start) {
            const int count = std::min(run_start - x, 128);
            *out++ = static_cast<unsigned char>(count);
            std::memcpy(out, channel + x, static_cast<std::size_t>(count));
            out += count;
            x += count;
        }
        if (run_start == width) break;
        const int end = run_end(channel, run_start, width);
        while (x < end) {
            const int count = std::min(end - x, 127);
            *out++ = static_cast<unsigned char>(128 + count);
            *out++ = channel[run_start];
            x += count;
        }
    }
    return out;
}

#if defined(__SSE2__)

// Pixels x .. x + 3 at once, as float_to_rgbe gives them, to the four planes.
void four_to_rgbe(const float* rgb, unsigned char* const planes[4], std::size_t x) {
    // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3, taken apart into R, G and B.
    const __m128 a = _mm_loadu_ps(rgb), b = _mm_loadu_ps(rgb + 4), c = _mm_loadu_ps(rgb + 8);
    const __m128 r2_g2_b2_r3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 g0_g0_g1_g1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 g2_g2_g3_g3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));
    const __m128 b0_b0_b1_b1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 b2_b2_b3_b3 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));
    const __m128 zero = _mm_setzero_ps();
    // max(x, 0) answers 0 for NaN: the second operand wins when one is NaN.
    const __m128 red = _mm_max_ps(_mm_shuffle_ps(a, r2_g2_b2_r3, _MM_SHUFFLE(3, 0, 3, 0)), zero);
    const __m128 green = _mm_max_ps(_mm_shuffle_ps(g0_g0_g1_g1, g2_g2_g3_g3, _MM_SHUFFLE(2, 0, 2, 0)), zero);
    const __m128 blue = _mm_max_ps(_mm_shuffle_ps(b0_b0_b1_b1, b2_b2_b3_b3, _MM_SHUFFLE(2, 0, 2, 0)), zero);
    const __m128 largest = _mm_max_ps(_mm_max_ps(red, green), blue);
    const __m128i black = _mm_castps_si128(_mm_cmplt_ps(largest, _mm_set1_ps(1e-32f)));
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(largest), 23), _mm_set1_epi32(126));
    const __m128i past = _mm_cmpgt_epi32(exponent, _mm_set1_epi32(127));
    exponent = _mm_or_si128(_mm_andnot_si128(past, exponent), _mm_and_si128(past, _mm_set1_epi32(127)));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(135), exponent), 23));
    const __m128 most = _mm_set1_ps(255.0f);
    const __m128i r32 = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(red, scale), most));
    const __m128i g32 = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(green, scale), most));
    const __m128i b32 = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(blue, scale), most));
    const __m128i e32 = _mm_add_epi32(exponent, _mm_set1_epi32(128));
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r32, g32), _mm_packs_epi32(b32, e32));
    bytes = _mm_andnot_si128(_mm_packs_epi16(_mm_packs_epi32(black, black), _mm_packs_epi32(black, black)), bytes);
    const auto put = [](unsigned char* out, __m128i four) {
        const int value = _mm_cvtsi128_si32(four);
        std::memcpy(out, &value, 4);
    };
    put(planes[0] + x, bytes);
    put(planes[1] + x, _mm_srli_si128(bytes, 4));
    put(planes[2] + x, _mm_srli_si128(bytes, 8));
    put(planes[3] + x, _mm_srli_si128(bytes, 12));
}

#endif

// One row of floats to the four RGBE planes.
void row_to_planes(const float* row, std::size_t pixels, unsigned char* const channels[4]) {
    std::size_t x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= pixels; x += 4)
        four_to_rgbe(row + 3 * x, channels, x);
#endif
    for (; x < pixels; ++x) {
        unsigned char rgbe[4];
        float_to_rgbe(row + 3 * x, rgbe);
        for (int c = 0; c < 4; ++c) channels[c][x] = rgbe[c];
    }
}

bool refuse_stream(int error) {
    return brevane::refuse(std::string("the file refused the bytes: ") + std::strerror(error != 0 ? error : EIO));
}

}  // namespace

void float_to_rgbe(const float* rgb, unsigned char* rgbe) {
    const float r = non_negative(rgb[0]), g = non_negative(rgb[1]), b = non_negative(rgb[2]);
    const float largest = std::max(r, std::max(g, b));
    if (!(largest >= 1e-32f)) {
        std::memset(rgbe, 0, 4);
        return;
    }
    // largest = m * 2^exponent with m in [0.5, 1) (frexp's terms); the biased
    // float exponent field is exponent + 126.
    const int field = static_cast<int>(bits_of(largest) >> 23);
    const int exponent = std::min(field - 126, 127);
    // 256 / 2^exponent, exactly the factor frexp(largest) * 256 / largest gives.
    const float scale = float_of(static_cast<std::uint32_t>(127 + 8 - exponent) << 23);
    const auto mantissa = [scale](float value) {
        const float scaled = value * scale;
        return static_cast<unsigned char>(scaled < 255.0f ? scaled : 255.0f);
    };
    rgbe[0] = mantissa(r);
    rgbe[1] = mantissa(g);
    rgbe[2] = mantissa(b);
    rgbe[3] = static_cast<unsigned char>(exponent + 128);
}

bool write_rgbe(std::FILE* out, const ts::picture_ptr& source) {
    const ts::picture_ptr converted = ts::picture_to_write(source, L"r32g32b32f");
    if (!converted) return false;
    const ts::picture& p = *converted;
    const int width = p.width(), height = p.height();

    char header[96];
    const int header_bytes = std::snprintf(header, sizeof header,
                                           "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width);
    errno = 0;
    if (std::fwrite(header, 1, static_cast<std::size_t>(header_bytes), out) != static_cast<std::size_t>(header_bytes))
        return refuse_stream(errno);

    const bool run_length = width >= 8 && width < 32768;
    const std::size_t pixels = static_cast<std::size_t>(width);
    // Worst case of a coded scanline: the marker, then every channel as
    // literal packets of 128 bytes, one count byte each.
    const std::size_t line_bytes = run_length ? 4 + 4 * (pixels + pixels / 128 + 1) : 4 * pixels;
    std::vector<unsigned char> planes(run_length ? 4 * pixels : 0);
    // Lines are coded into one large block, handed to the stream whole: big
    // blocks go past its buffer to the file without another copy.
    std::vector<unsigned char> block(std::max<std::size_t>(line_bytes, std::size_t{1} << 20));
    std::size_t used = 0;
    const auto hand_over = [&] {
        const bool written = std::fwrite(block.data(), 1, used, out) == used;
        used = 0;
        return written;
    };
    unsigned char* const channels[4] = {planes.data(), planes.data() + pixels, planes.data() + 2 * pixels,
                                        planes.data() + 3 * pixels};
    const float* row = reinterpret_cast<const float*>(p.data());
    for (int y = 0; y < height; ++y, row += p.pitch()) {
        if (block.size() - used < line_bytes && !hand_over()) return refuse_stream(errno);
        unsigned char* end = block.data() + used;
        if (run_length) {
            row_to_planes(row, pixels, channels);
            *end++ = 2;
            *end++ = 2;
            *end++ = static_cast<unsigned char>(width >> 8);
            *end++ = static_cast<unsigned char>(width & 0xff);
            for (unsigned char* channel : channels) end = encode_channel(channel, width, end);
        } else {
            for (std::size_t x = 0; x < pixels; ++x, end += 4) float_to_rgbe(row + 3 * x, end);
        }
        used = static_cast<std::size_t>(end - block.data());
    }
    if (used != 0 && !hand_over()) return refuse_stream(errno);
    return true;
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
