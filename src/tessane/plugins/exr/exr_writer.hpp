#pragma once
// Writing OpenEXR files: one scanline part with R, G and B channels.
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

// Writes the picture (other formats converted to r32g32b32f first) to file;
// half samples are the nearest half of each float. False with the reason
// recorded; the file is replaced only once complete.
bool write_exr(const std::string& file, const ts::picture_ptr& picture, const exr_options& options);

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
