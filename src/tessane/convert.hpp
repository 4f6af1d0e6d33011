#pragma once
/// @file
/// Pixel-format conversion between r8g8b8, b8g8r8a8, l8 and r32g32b32f.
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
picture_ptr convert(const picture_ptr& source, const std::wstring& pixel_format, int reserved);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
