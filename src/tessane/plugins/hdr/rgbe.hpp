#pragma once
// RGBE pixels to floats: three 8-bit mantissas sharing one exponent byte.
#include <array>
#include <cstddef>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace detail {

// 2^(e - 136) by exact doubling or halving; 2^-135 is a normal double and a
// single-precision denormal, so the narrowing is exact for every e.
constexpr float exponent_scale(int e) {
    double scale = 1.0;
    for (int k = e - 136; k > 0; --k) scale *= 2.0;
    for (int k = e - 136; k < 0; ++k) scale /= 2.0;
    return static_cast<float>(scale);
}

constexpr std::array<float, 256> make_exponent_scales() {
    std::array<float, 256> scales{};
    for (int e = 1; e < 256; ++e) scales[static_cast<std::size_t>(e)] = exponent_scale(e);
    return scales;  // e = 0 stays 0: black, whatever the mantissas
}

}  // namespace detail

// ldexp(1.0, e - 136) as a float for every exponent byte, and 0 for e = 0.
inline constexpr std::array<float, 256> exponent_scales = detail::make_exponent_scales();

// One pixel. A mantissa times a power of two is exact in single precision down
// to e = 1, so the float product gives the same bits as the double product of
// mantissa and ldexp(1.0, e - 136) narrowed afterwards.
inline void rgbe_to_float(unsigned char r, unsigned char g, unsigned char b, unsigned char e, float* rgb) {
    const float scale = exponent_scales[e];
    rgb[0] = static_cast<float>(r) * scale;
    rgb[1] = static_cast<float>(g) * scale;
    rgb[2] = static_cast<float>(b) * scale;
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
