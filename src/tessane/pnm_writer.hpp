#pragma once
// Binary Netpbm images (P6 colour, P5 grey, 8 bits per component), the format
// of the netpbm package's documentation (ppm(5), pgm(5)): the image library's
// own writer, for PNM files and for streams of pictures on a pipe.
#include "tessane/image.hpp"

#include <cstdio>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

enum class pnm_type {
    pixmap,  // P6: R, G, B
    graymap  // P5: one grey level
};

// The type a file name asks for: ".pgm" grey, ".ppm" colour, ".pnm" grey for
// an l8 picture and colour for the others.
pnm_type pnm_type_for(const std::string& file_name, const picture& picture);

// Writes the header ("P6\n<width> <height>\n255\n", or P5) and each row of the
// first slice, row padding left out. Other formats are converted first, as
// convert does (floats clamped to 0..1, colour to grey by Rec. 601 weights).
// True when out took every byte (it is not flushed); false, with the reason
// recorded by brevane::set_refusal, for a picture without usable rows or
// without pixels (0 wide or high: nothing written then) or a stream that
// refused bytes.
bool write_pnm(std::FILE* out, const picture_ptr& picture, pnm_type type);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
