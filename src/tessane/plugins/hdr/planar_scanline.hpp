#pragma once
// A decoded run-length scanline, held planar (all R, all G, all B, all E), to
// one row of r32g32b32f floats.

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// out must be 16-byte aligned, as every row of a picture is.
void convert_planar_scanline(const unsigned char* planes, int width, float* out);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
