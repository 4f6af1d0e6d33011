#pragma once
/// @file
/// Whether readers give a file's own depth and alpha.
///
/// By default readers give the formats pictures have always had: the Qt
/// reader `b8g8r8a8`, the OpenEXR reader `r32g32b32f` without alpha. Asked
/// for "native", they give what the file holds: a 16-bit PNG or TIFF as
/// `r16g16b16a16`, an OpenEXR file with alpha as `r32g32b32a32f`
/// (premultiplied, as OpenEXR keeps it, unless `?alpha=straight`); files of
/// 8 bits, and files without alpha, stay as by default.
///
/// A path asks with `?pixel=native` (or `?pixel=default`); without one, the
/// library-wide setting holds (set_native_pixels; false until set, so a
/// library caller gets what it always got; the corvane tool sets it).
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

/// From now on, for every load whose path does not say; any thread, any time.
void set_native_pixels(bool native);
bool native_pixels();

/// What a path's `pixel=` value (absent: nullptr) asks: native true or false;
/// false, with the reason recorded, for a value other than native or default.
bool pixel_request(const std::string* value, bool& native);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
