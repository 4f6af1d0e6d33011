#pragma once
// The pixel data of a Radiance file: flat 4-byte pixels, or run-length
// scanlines whose four channels are coded one after another.
#include "byte_source.hpp"
#include "pixel_cursor.hpp"

#include <cstdint>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// Reads count flat pixels to the cursor; false, with the reason recorded, when
// the file ends first.
bool read_flat_pixels(byte_source& source, pixel_cursor& cursor, std::int64_t count);

// Reads the whole width x height picture to the cursor (at row 0, column 0).
// Widths outside 8..32767 are always flat; otherwise every scanline starts with
// a run-length marker, and a scanline that does not turns the rest of the
// picture flat. False on short data, a marker of another width, a packet of
// count 0 or one that passes the end of its channel, with the reason recorded.
bool read_rle_scanlines(byte_source& source, pixel_cursor& cursor, int width, int height);

// The fewest bytes that can hold such a picture, so that a file too short
// for the picture it announces is refused before anything is allocated.
std::int64_t minimum_pixel_bytes(int width, int height);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
