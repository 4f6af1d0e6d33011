#include "planar_scanline.hpp"

#include "rgbe.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

#if defined(__SSE2__)

__m128 mantissas(const unsigned char* bytes) {
    int four;
    std::memcpy(&four, bytes, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}

// Four pixels: r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3, as rgbe_to_float
// gives them (the same exact products, in single precision).
void convert_four(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* e,
                  float* out) {
    const __m128 scale = _mm_setr_ps(exponent_scales[e[0]], exponent_scales[e[1]], exponent_scales[e[2]],
                                     exponent_scales[e[3]]);
    const __m128 red = _mm_mul_ps(mantissas(r), scale);
    const __m128 green = _mm_mul_ps(mantissas(g), scale);
    const __m128 blue = _mm_mul_ps(mantissas(b), scale);
    const __m128 rg_low = _mm_unpacklo_ps(red, green);    // r0 g0 r1 g1
    const __m128 rg_high = _mm_unpackhi_ps(red, green);   // r2 g2 r3 g3
    const __m128 b0_r1 = _mm_shuffle_ps(blue, rg_low, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 g1_b1 = _mm_shuffle_ps(rg_low, blue, _MM_SHUFFLE(1, 1, 3, 3));
    const __m128 b2_r3 = _mm_shuffle_ps(blue, rg_high, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 g3_b3 = _mm_shuffle_ps(rg_high, blue, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 first = _mm_shuffle_ps(rg_low, b0_r1, _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 second = _mm_shuffle_ps(g1_b1, rg_high, _MM_SHUFFLE(1, 0, 2, 0));
    const __m128 third = _mm_shuffle_ps(b2_r3, g3_b3, _MM_SHUFFLE(2, 0, 2, 0));
    _mm_store_ps(out, first);
    _mm_store_ps(out + 4, second);
    _mm_store_ps(out + 8, third);
}

int convert_in_fours(const unsigned char* planes, int width, float* out) {
    const unsigned char* r = planes;
    const unsigned char* g = r + width;
    const unsigned char* b = g + width;
    const unsigned char* e = b + width;
    int x = 0;
    for (; x + 4 <= width; x += 4) convert_four(r + x, g + x, b + x, e + x, out + 3 * x);
    return x;
}

#endif

}  // namespace

void convert_planar_scanline(const unsigned char* planes, int width, float* out) {
    int x = 0;
#if defined(__SSE2__)
    x = convert_in_fours(planes, width, out);
#endif
    for (; x < width; ++x)
        rgbe_to_float(planes[x], planes[width + x], planes[2 * width + x], planes[3 * width + x], out + 3 * x);
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
