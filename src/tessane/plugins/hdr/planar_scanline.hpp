#pragma once
// A decoded run-length scanline, held planar (all R, all G, all B, all E), to
// one row of r32g32b32f floats. Every path gives the same bits.

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

enum class conversion_path {
    scalar,  // one pixel at a time through the exponent table
    sse2,    // four pixels at a time, the exponents still looked up
    avx2     // eight at a time, the scales built from the exponent bits
};

// Whether this build and processor can run the path.
bool conversion_path_available(conversion_path path);

// The fastest available path, chosen once.
conversion_path best_conversion_path();

// Whether a picture's floats are too many to stay in cache, so that writing
// them around it is faster.
bool bypass_cache_for(int width, int height);

// out must be 16-byte aligned, as every row of a picture is. The path must be
// available. bypass_cache writes the floats around the cache where the path
// can.
void convert_planar_scanline(const unsigned char* planes, int width, float* out,
                             conversion_path path = best_conversion_path(), bool bypass_cache = false);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
