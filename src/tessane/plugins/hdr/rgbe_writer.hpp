#pragma once
// Writing Radiance RGBE pictures (Greg Ward, "Real Pixels", Graphics Gems II,
// and the Radiance file format notes): the header our reader and stb_image
// accept, then run-length scanlines for widths 8..32767 and flat pixels for
// the others, which no reader can take for run-length markers.
#include "tessane/image.hpp"

#include <cstdio>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// One float pixel as RGBE, quantised as stb_image_write and Radiance do: the
// exponent of the largest component, mantissas truncated. Negative and NaN
// components count as 0; a pixel past the largest RGBE value is held there.
void float_to_rgbe(const float* rgb, unsigned char* rgbe);

// Writes the r32g32b32f picture (other formats are converted first) to out.
// True when out took every byte; false with the reason recorded.
bool write_rgbe(std::FILE* out, const ts::picture_ptr& picture);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
