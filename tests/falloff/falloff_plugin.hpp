#pragma once
// Reaching the falloff module as a caller does: through the registry.
#include <brevane/brevane.hpp>
// The framework's own records, which the installed headers leave out.
#include "brevane/manifest.hpp"
#include "brevane/module.hpp"
#include "brevane/registry.hpp"
#include <tessane/tessane.hpp>

#include "first_plugin.hpp"

#include <boost/pointer_cast.hpp>

#include <cstdint>
#include <string>

namespace falloff {

namespace ts = vesk::tessane::ts;

// The module's plug-in object, for names its manifest does not route to it.
inline boost::shared_ptr<ts::tessane_plugin> plugin() {
    return test_support::plugin_of_module<ts::tessane_plugin>("falloff", "tessane", "input", "any.falloff");
}

// The voxel by the plain formula: trunc(255 t^2), t = (N^2 - d2) / N^2 inside the radius.
inline unsigned char expected_voxel(int n, std::int64_t x, std::int64_t y, std::int64_t z) {
    const float r2 = static_cast<float>(n * n);
    const std::int64_t d2 = x * x + y * y + z * z;
    if (!(static_cast<double>(d2) < static_cast<double>(r2))) return 0;
    const double t = (static_cast<double>(r2) - static_cast<double>(d2)) / static_cast<double>(r2);
    const double v = t * t * 255.0;
    return static_cast<unsigned char>(v);
}

inline unsigned char voxel(const ts::picture& volume, int x, int y, int z) {
    const std::int64_t n = volume.width();
    return volume.data()[(z * n + y) * volume.pitch() + x];
}

}  // namespace falloff
