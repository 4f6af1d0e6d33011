#pragma once
// Voxel values of the falloff volume by squared distance from the corner.
#include <cstdint>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

// R2 of an n-cube: n * n as a 32-bit float, as the formula takes it.
inline double falloff_radius2(int n) { return static_cast<float>(std::int64_t{n} * n); }

// trunc(255 t^2) with t = (r2 - d2) / r2, in double precision, for d2 < r2.
inline unsigned char falloff_value(double r2, std::int64_t d2) {
    const double t = (r2 - static_cast<double>(d2)) / r2;
    const double v = t * t * 255.0;
    return static_cast<unsigned char>(v);
}

// The value for every d2 below n * n.
std::vector<unsigned char> falloff_table(int n);

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
