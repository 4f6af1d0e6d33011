#include "falloff_rows_avx2.hpp"

#include "falloff_table.hpp"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FALLOFF_HAVE_AVX2_CODE 1
#endif

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

void avx2_row_squares(float* out, int count) {
    // The packs interleave per 128-bit half: within each 32 voxels, vector k
    // lane j is voxel (j / 4) * 16 + k * 4 + j % 4.
    for (int x0 = 0; x0 < count; x0 += 32)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 8; ++j) {
                const int x = x0 + (j / 4) * 16 + k * 4 + j % 4;
                out[x0 + 8 * k + j] = static_cast<float>(x) * static_cast<float>(x);
            }
}

float avx2_row_scale(int n) {
    const double r2 = static_cast<float>(std::int64_t{n} * n);
    return static_cast<float>(255.0 / (r2 * r2));
}

#ifdef FALLOFF_HAVE_AVX2_CODE

namespace {

// Only these functions use AVX2; nothing else in the module does, so the
// module still runs on processors without it.
#define FALLOFF_AVX2 __attribute__((target("avx2")))

// The voxel values before truncation.
FALLOFF_AVX2 inline __m256 unrounded8(__m256 room, __m256 squares, __m256 scale) {
    const __m256 u = _mm256_sub_ps(room, squares);
    return _mm256_mul_ps(_mm256_mul_ps(u, u), scale);
}

FALLOFF_AVX2 inline __m256i values8(__m256 room, __m256 squares, __m256 scale) {
    return _mm256_cvttps_epi32(unrounded8(room, squares, scale));
}

// 32 voxels from squares (in pack order); clamp makes those at or past the
// radius 0.
template <bool clamp>
FALLOFF_AVX2 inline __m256i values32(__m256 room, const float* squares, __m256 scale) {
    __m256 sq[4];
    for (int k = 0; k < 4; ++k) {
        sq[k] = _mm256_loadu_ps(squares + 8 * k);
        if (clamp) sq[k] = _mm256_min_ps(sq[k], room);
    }
    const __m256i low = _mm256_packs_epi32(values8(room, sq[0], scale), values8(room, sq[1], scale));
    const __m256i high = _mm256_packs_epi32(values8(room, sq[2], scale), values8(room, sq[3], scale));
    return _mm256_packus_epi16(low, high);
}

// Stores 32 bytes at out + x, or as many as are left of the row's n.
template <bool whole_chunks>
FALLOFF_AVX2 inline void store32(unsigned char* out, int x, int n, __m256i bytes) {
    if (whole_chunks || x + 32 <= n) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
        return;
    }
    alignas(32) unsigned char part[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), bytes);
    std::memcpy(out + x, part, static_cast<std::size_t>(n - x));
}

template <bool whole_chunks>
FALLOFF_AVX2 inline __m256i load32(const unsigned char* row, int x, int n) {
    if (whole_chunks || x + 32 <= n) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    alignas(32) unsigned char part[32] = {};
    std::memcpy(part, row + x, static_cast<std::size_t>(n - x));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(part));
}

// The first inside voxels of the row are computed (or copied), the rest are 0.
template <bool whole_chunks>
FALLOFF_AVX2 inline void write_row(unsigned char* out, int n, int inside, float room, const float* squares,
                                   __m256 scale, const unsigned char* mirror) {
    const __m256 room_vector = _mm256_set1_ps(room);
    int x = 0;
    if (mirror != nullptr) {
        for (; x < inside; x += 32) store32<whole_chunks>(out, x, n, load32<whole_chunks>(mirror, x, n));
    } else {
        for (; x + 32 <= inside; x += 32)
            store32<whole_chunks>(out, x, n, values32<false>(room_vector, squares + x, scale));
        if (x < inside) {
            store32<whole_chunks>(out, x, n, values32<true>(room_vector, squares + x, scale));
            x += 32;
        }
    }
    for (; x < n; x += 32) store32<whole_chunks>(out, x, n, _mm256_setzero_si256());
}

template <bool whole_chunks>
FALLOFF_AVX2 void write_slice(unsigned char* base, int n, std::size_t pitch, int z, int rows, int mirrored,
                              const float* squares, float scale) {
    const __m256 factor = _mm256_set1_ps(scale);
    const std::size_t slice = pitch * static_cast<std::size_t>(n);
    const std::int64_t room_at_y0 = std::int64_t{n} * n - std::int64_t{z} * z;
    std::int64_t inside = n;  // falls as y rises
    for (int y = 0; y < rows; ++y) {
        const std::int64_t room = room_at_y0 - std::int64_t{y} * y;
        while (inside > 0 && (inside - 1) * (inside - 1) >= room) --inside;
        const unsigned char* mirror =
            y < mirrored ? base + static_cast<std::size_t>(y) * slice + static_cast<std::size_t>(z) * pitch : nullptr;
        write_row<whole_chunks>(base + static_cast<std::size_t>(z) * slice + static_cast<std::size_t>(y) * pitch, n,
                                static_cast<int>(inside), static_cast<float>(room), squares, factor, mirror);
    }
}

}  // namespace

bool avx2_rows_available() { return __builtin_cpu_supports("avx2"); }

// The single-precision value lies within 1e-4 of the double-precision one, so
// the two can only truncate differently where it lies that close to an
// integer; the exact value is worked out only within 1e-3 of one.
FALLOFF_AVX2 int avx2_find_mismatches(std::int64_t r2, float scale, std::int64_t* out, int count) {
    const double exact_r2 = static_cast<float>(r2);
    const __m256 room = _mm256_set1_ps(static_cast<float>(r2));
    const __m256 factor = _mm256_set1_ps(scale);
    const __m256 step = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 margin = _mm256_set1_ps(1e-3f);
    const __m256 one = _mm256_set1_ps(1.0f);
    int found = 0;
    for (std::int64_t d2 = 0; d2 < r2; d2 += 8) {
        const __m256 distance = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(d2)), step);  // exact below 2^24
        const __m256 value = unrounded8(room, distance, factor);
        const __m256i truncated = _mm256_cvttps_epi32(value);
        const __m256 fraction = _mm256_sub_ps(value, _mm256_cvtepi32_ps(truncated));
        const __m256 close = _mm256_or_ps(_mm256_cmp_ps(fraction, margin, _CMP_LT_OQ),
                                          _mm256_cmp_ps(_mm256_sub_ps(one, fraction), margin, _CMP_LT_OQ));
        int suspects = _mm256_movemask_ps(close);
        if (r2 - d2 < 8) suspects &= (1 << (r2 - d2)) - 1;
        if (suspects == 0) continue;
        alignas(32) int computed[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(computed), truncated);
        for (int i = 0; i < 8; ++i) {
            if (!(suspects & (1 << i)) || computed[i] == falloff_value(exact_r2, d2 + i)) continue;
            if (found < count) out[found] = d2 + i;
            ++found;
        }
    }
    return found;
}

void avx2_write_slice(unsigned char* base, int n, std::size_t pitch, int z, int rows, int mirrored,
                      const float* squares, float scale) {
    if (n % 32 == 0)
        write_slice<true>(base, n, pitch, z, rows, mirrored, squares, scale);
    else
        write_slice<false>(base, n, pitch, z, rows, mirrored, squares, scale);
}

#else

bool avx2_rows_available() { return false; }
int avx2_find_mismatches(std::int64_t, float, std::int64_t*, int) { return 0; }
void avx2_write_slice(unsigned char*, int, std::size_t, int, int, int, const float*, float) {}

#endif

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
