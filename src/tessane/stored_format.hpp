#pragma once
/// @file
/// What the file a picture came from holds, as its reader found it, beside
/// the pixel format the picture has in memory: a grey TIFF is "gray" read
/// as b8g8r8a8, a 16-bit PNG with alpha "rgba64" read as r16g16b16a16 when
/// asked for native pixels (pixel_request.hpp), an OpenEXR file "rgba half".
/// Names follow FFmpeg's pixel formats where there is one (gray, gray16,
/// pal8, rgb24, rgba, rgb48, rgba64, monob); OpenEXR files give their
/// channels and sample type.
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

/// What the last load on this thread found; "" when the reader did not say
/// (or the load failed). ts::load clears it first.
std::string stored_format();
/// For readers: what the file holds.
void set_stored_format(std::string name);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
