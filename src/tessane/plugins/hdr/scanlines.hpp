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

constexpr int min_rle_width = 8;
constexpr int max_rle_width = 0x7fff;
// A count byte and 128 literal bytes.
constexpr std::size_t longest_packet = 129;
// Packets are copied in blocks of this many bytes, so both buffers need that
// much slack after a packet. A block as long as the longest run makes every
// packet one fixed-size copy, with no loop on its count.
constexpr std::size_t copy_block = 128;
// Bytes after a packet's start that let it be decoded without checking the input.
constexpr std::size_t fast_window = longest_packet + copy_block;

bool is_rle_marker(const unsigned char* bytes);
// Widths outside 8..32767 are always flat.
bool is_rle_width(int width);

// Decodes the packets starting at in, up to last_safe, into [out, end), and
// moves in past them; answers how far out got, or null, with the reason
// recorded, on a packet of count 0 or one that passes end. Reads up to fast_window bytes from a packet's start
// and writes up to copy_block - 1 bytes past end.
unsigned char* decode_packets(const unsigned char*& in, const unsigned char* last_safe, unsigned char* out,
                              unsigned char* end);

// count flat 4-byte pixels to floats.
void convert_flat_pixels(const unsigned char* in, int count, float* out);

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
