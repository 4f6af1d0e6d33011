#pragma once
// Writes the voxels of a falloff volume.
#include <cstddef>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

// Writes all n^3 voxels of an n-cube whose rows lie pitch bytes apart (slices
// n * pitch apart) in one pass in memory order; the bytes between a row's n
// voxels and the next row are left alone.
void write_falloff_volume(unsigned char* base, int n, std::size_t pitch);

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
