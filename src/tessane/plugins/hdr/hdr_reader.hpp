#pragma once
// Reading Radiance RGBE files (Greg Ward, "Real Pixels", Graphics Gems II;
// the header and run-length scanlines as radiance_header.hpp and
// scanlines.hpp describe them) into r32g32b32f pictures.
#include "tessane/image.hpp"

#include <boost/filesystem/path.hpp>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// The picture in the file, or empty with the reason recorded: the file is
// not a regular one, its header or scanlines are bad, or the picture is past
// ts::max_picture_bytes.
ts::picture_ptr read_hdr(const boost::filesystem::path& path);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
