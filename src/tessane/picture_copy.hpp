#pragma once
/// @file
/// A picture of its own: the same format, size, slices and pixels in a new
/// buffer, for code that keeps a picture and hands it out more than once.
#include "tessane/image.hpp"

namespace vesk {
namespace tessane {
namespace ts {

/// A copy of source with a buffer of its own, or empty (with the reason
/// recorded) when source has no surface or the buffer cannot be had.
picture_ptr copy_of(const picture_ptr& source);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
