#pragma once
// Writes PNG files of exact make-up, for cases ImageMagick will not produce:
// a 1-bit palette with partial transparency, and huge blank pictures.
#include <string>
#include <vector>

namespace qtpix_test {

struct palette_entry {
    unsigned char red, green, blue, alpha;
};

struct png_layout {
    int width = 0;
    int height = 0;
    int bit_depth = 8;
    int colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
};

// rows holds height packed scan lines (no filter bytes), or is empty for an
// all-zero picture. A palette gives PLTE and, with any alpha below 255, tRNS.
void write_png(const std::string& path, const png_layout& layout, const std::vector<unsigned char>& rows,
               const std::vector<palette_entry>& palette = {});

}  // namespace qtpix_test
