#pragma once
/// @file
/// A picture's size and window changed: resized, cropped, padded.
///
/// resize scales with libswscale's bicubic filter, the scaler `ffmpeg -vf
/// scale=W:H` runs, so an r8g8b8 picture resized equals FFmpeg's frame of
/// `ffmpeg -i in.png -vf scale=W:H -pix_fmt rgb24` byte for byte. Each
/// function answers the source itself where it changes nothing (no copy),
/// and empty with the reason recorded (ts::last_error() reads it) when it
/// cannot: a size of 0 or less, a window outside the picture, a picture past
/// the picture limit (ts::set_max_picture_bytes), an unknown pixel format.
/// Only the first slice of a volume is taken.
#include "tessane/image.hpp"

namespace vesk {
namespace tessane {
namespace ts {

/// The picture scaled to width x height pixels, in its own pixel format.
picture_ptr resize(const picture_ptr& source, int width, int height);

/// The width x height window whose top left pixel is (x, y), as a picture
/// over the source's own buffer (no copy; rows stay the source's pitch apart).
picture_ptr crop(const picture_ptr& source, int width, int height, int x, int y);

/// A width x height picture, black (opaque where the format has alpha), with
/// the source's pixels placed with their top left pixel at (x, y); the
/// source must lie wholly inside.
picture_ptr pad(const picture_ptr& source, int width, int height, int x, int y);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
