#pragma once
// Raw PPM (P6, 8 bits per component) encoding of an r8g8b8 picture.
#include "tessane/image.hpp"

#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {

// Whether the picture can be written: it is r8g8b8, its dimensions are not
// negative and every row of its first plane lies inside its buffer.
bool ppm_writable(const tessane::ts::picture& rgb);

// Writes the header "P6\n<width> <height>\n255\n" and the width x 3 bytes of
// each row (row padding skipped) to out. True when every byte was accepted;
// the stream is not flushed.
bool write_ppm(std::FILE* out, const tessane::ts::picture& rgb);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
