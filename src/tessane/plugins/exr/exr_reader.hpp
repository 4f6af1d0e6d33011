#pragma once
// Reading OpenEXR files (openexr.com, "Reading and Writing OpenEXR Image
// Files with the OpenEXR Library") into r32g32b32f pictures.
#include "tessane/image.hpp"

#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {

// The data window of the file's first part, scanline or tiled, with R, G and
// B channels of any pixel type (half, float, uint) as floats; a file of one
// luminance channel Y gives grey. Alpha and other channels are dropped: the
// colours stay as stored (premultiplied, as OpenEXR keeps them). Empty with
// the reason recorded for deep or subsampled files, files without colour
// channels, pictures past ts::max_picture_bytes and anything OpenEXR refuses.
// With alpha_wanted and an A channel in the file, the picture is an
// r32g32b32a32f of R, G, B (or Y) and A instead, premultiplied as stored, or
// divided by alpha when straight (0 where alpha is 0).
ts::picture_ptr read_exr(const std::string& file, bool alpha_wanted = false, bool straight = false);

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
