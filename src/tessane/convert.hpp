#pragma once
/// @file
/// Pixel-format conversion between r8g8b8, b8g8r8a8, l8, r32g32b32f,
/// r16g16b16a16 and r32g32b32a32f.
#include "tessane/image.hpp"

#include <string>

namespace vesk {
namespace tessane {
namespace ts {

/// The first slice of source in pixel_format, or empty when either format is
/// unknown or source has no surface. A source already in pixel_format comes back
/// as it is, without a copy. Floats are clamped to [0, 1] and rounded to 0..255;
/// grey is replicated into colour; colour to grey uses Rec. 601 weights; alpha
/// is dropped, or 255 when added. The integer argument is reserved and ignored.
/// To and from the deeper formats: 16-bit components are value / 65535 as
/// floats and round(value × 65535) back, clamped (8-bit ones likewise by
/// 255), so 8 and 16 bits go through floats and back unchanged; alpha is 1
/// (65535) when added and dropped, colours kept as stored, when the target
/// has none; a premultiplied r32g32b32a32f source becomes straight for the
/// straight targets (r16g16b16a16, b8g8r8a8: colour / alpha, 0 where alpha
/// is 0) and stays premultiplied in r32g32b32a32f.
picture_ptr convert(const picture_ptr& source, const std::wstring& pixel_format, int reserved);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
