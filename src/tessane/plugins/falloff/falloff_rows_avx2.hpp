#pragma once
// Falloff rows with AVX2, for processors that have it.
//
// A voxel is computed in single precision as trunc(u * u * scale), u = r2 - d2:
// u is an exact integer, so the result depends on d2 alone and can be checked
// against the exact value once per volume. The few d2 where it differs are
// corrected by the caller after each slice.
#include <cstddef>
#include <cstdint>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

bool avx2_rows_available();

// The single-precision factor that goes with an n-cube.
float avx2_row_scale(int n);

// Stores in out (room for count entries) every d2 below r2 whose single-
// precision value differs from the exact one; answers how many there are,
// which may exceed count.
int avx2_find_mismatches(std::int64_t r2, float scale, std::int64_t* out, int count);

// x^2 as floats for x below count (a multiple of 32), in the order the rows want.
void avx2_row_squares(float* out, int count);

// Writes rows 0 .. rows - 1 of slice z of an n-cube whose rows lie pitch bytes
// apart. squares comes from avx2_row_squares for n rounded up to 32. Row
// y < mirrored (at most z) is copied from row z of slice y, which has the same
// y^2 + z^2 and must be written already; the other rows are computed.
void avx2_write_slice(unsigned char* base, int n, std::size_t pitch, int z, int rows, int mirrored,
                      const float* squares, float scale);

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
