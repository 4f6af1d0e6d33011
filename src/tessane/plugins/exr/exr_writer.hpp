#pragma once
// Writing OpenEXR files: one scanline part with R, G and B channels, and A
// for the pictures of more than 8 bits with alpha.
#include "tessane/image.hpp"

#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {

enum class sample_type { half, single };
enum class compression { none, zip, piz };

struct exr_options {
    sample_type type = sample_type::single;
    compression method = compression::zip;
};

// The options of a query: type=half|float, compression=zip|piz|none. False
// with the reason recorded for any other value.
bool parse_exr_options(const std::string& type, const std::string& method, exr_options& options);

// Writes the picture to file: r32g32b32a32f and r16g16b16a16 as R, G, B, A
// premultiplied (straight colours multiplied by alpha first), every other
// format converted to r32g32b32f as R, G, B; half samples are the nearest
// half of each float. False with the reason
// recorded; the file is replaced only once complete.
bool write_exr(const std::string& file, const ts::picture_ptr& picture, const exr_options& options);

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
