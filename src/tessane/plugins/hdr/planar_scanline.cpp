#include "planar_scanline.hpp"

#include "rgbe.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HDR_HAVE_AVX2_CODE 1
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

// Pixels from first on, four at a time; answers how many it converted.
int convert_in_fours_from(const unsigned char* planes, int width, int first, float* out) {
    const unsigned char* r = planes;
    const unsigned char* g = r + width;
    const unsigned char* b = g + width;
    const unsigned char* e = b + width;
    int x = first;
    for (; x + 4 <= width; x += 4) convert_four(r + x, g + x, b + x, e + x, out + 3 * x);
    return x - first;
}

#endif

#ifdef HDR_HAVE_AVX2_CODE

// Only these functions use AVX2, so the module still runs without it.
#define HDR_AVX2 __attribute__((target("avx2")))

// 2^(e - 136) for eight exponent bytes, built from the bits: from e = 10 on a
// normal float with exponent field e - 9; below it the denormal 2^(e + 13)
// x 2^-149; for e = 0 zero.
HDR_AVX2 __m256 exponent_scales_of(const unsigned char* e) {
    const __m256i exponents = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e)));
    const __m256i normal = _mm256_slli_epi32(_mm256_sub_epi32(exponents, _mm256_set1_epi32(9)), 23);
    const __m256i denormal = _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_add_epi32(exponents, _mm256_set1_epi32(13)));
    const __m256i is_normal = _mm256_cmpgt_epi32(exponents, _mm256_set1_epi32(9));
    const __m256i scale = _mm256_blendv_epi8(denormal, normal, is_normal);
    const __m256i is_zero = _mm256_cmpeq_epi32(exponents, _mm256_setzero_si256());
    return _mm256_castsi256_ps(_mm256_andnot_si256(is_zero, scale));
}

HDR_AVX2 __m256 mantissas8(const unsigned char* bytes) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))));
}

template <bool stream>
HDR_AVX2 void store8(float* out, __m256 values) {
    if (stream)
        _mm256_stream_ps(out, values);
    else
        _mm256_storeu_ps(out, values);
}

// Eight pixels: each 128-bit half is interleaved as convert_four does it, then
// the halves are put in pixel order.
template <bool stream>
HDR_AVX2 void convert_eight(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                            const unsigned char* e, float* out) {
    const __m256 scale = exponent_scales_of(e);
    const __m256 red = _mm256_mul_ps(mantissas8(r), scale);
    const __m256 green = _mm256_mul_ps(mantissas8(g), scale);
    const __m256 blue = _mm256_mul_ps(mantissas8(b), scale);
    const __m256 rg_low = _mm256_unpacklo_ps(red, green);
    const __m256 rg_high = _mm256_unpackhi_ps(red, green);
    const __m256 b0_r1 = _mm256_shuffle_ps(blue, rg_low, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256 g1_b1 = _mm256_shuffle_ps(rg_low, blue, _MM_SHUFFLE(1, 1, 3, 3));
    const __m256 b2_r3 = _mm256_shuffle_ps(blue, rg_high, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256 g3_b3 = _mm256_shuffle_ps(rg_high, blue, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 first = _mm256_shuffle_ps(rg_low, b0_r1, _MM_SHUFFLE(2, 0, 1, 0));
    const __m256 second = _mm256_shuffle_ps(g1_b1, rg_high, _MM_SHUFFLE(1, 0, 2, 0));
    const __m256 third = _mm256_shuffle_ps(b2_r3, g3_b3, _MM_SHUFFLE(2, 0, 2, 0));
    store8<stream>(out, _mm256_permute2f128_ps(first, second, 0x20));
    store8<stream>(out + 8, _mm256_permute2f128_ps(third, first, 0x30));
    store8<stream>(out + 16, _mm256_permute2f128_ps(second, third, 0x31));
}

template <bool stream>
HDR_AVX2 int convert_eights(const unsigned char* planes, int width, float* out) {
    const unsigned char* r = planes;
    const unsigned char* g = r + width;
    const unsigned char* b = g + width;
    const unsigned char* e = b + width;
    int x = 0;
    for (; x + 8 <= width; x += 8) convert_eight<stream>(r + x, g + x, b + x, e + x, out + 3 * x);
    return x;
}

// Streaming stores go around the cache, which spares reading every output
// line in before it is written; they need 32-byte aligned rows.
HDR_AVX2 int convert_in_eights(const unsigned char* planes, int width, float* out, bool bypass_cache) {
    if (!bypass_cache || reinterpret_cast<std::uintptr_t>(out) % 32 != 0) return convert_eights<false>(planes, width, out);
    const int done = convert_eights<true>(planes, width, out);
    // Streamed stores are ordered before anything this thread writes next,
    // the result flag of a worker's task among them.
    _mm_sfence();
    return done;
}

bool processor_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

}  // namespace

bool conversion_path_available(conversion_path path) {
    switch (path) {
    case conversion_path::scalar:
        return true;
    case conversion_path::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case conversion_path::avx2:
#ifdef HDR_HAVE_AVX2_CODE
        return processor_has_avx2();
#else
        return false;
#endif
    }
    return false;
}

conversion_path best_conversion_path() {
    static const conversion_path best = conversion_path_available(conversion_path::avx2)   ? conversion_path::avx2
                                        : conversion_path_available(conversion_path::sse2) ? conversion_path::sse2
                                                                                           : conversion_path::scalar;
    return best;
}

bool bypass_cache_for(int width, int height) { return std::int64_t{width} * height * 12 >= (std::int64_t{32} << 20); }

void convert_planar_scanline(const unsigned char* planes, int width, float* out, conversion_path path,
                             bool bypass_cache) {
    int x = 0;
#ifdef HDR_HAVE_AVX2_CODE
    if (path == conversion_path::avx2) x = convert_in_eights(planes, width, out, bypass_cache);
#else
    (void)bypass_cache;
#endif
#if defined(__SSE2__)
    // The SSE2 path also takes the fours an AVX2 row leaves.
    if (path != conversion_path::scalar) {
        const int done = x;
        x = done + convert_in_fours_from(planes, width, done, out);
    }
#endif
    for (; x < width; ++x)
        rgbe_to_float(planes[x], planes[width + x], planes[2 * width + x], planes[3 * width + x], out + 3 * x);
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
