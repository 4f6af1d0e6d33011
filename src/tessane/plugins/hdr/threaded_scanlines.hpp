#pragma once
// Run-length pixel data decoded on the image library's threads: the rest of
// the file is read into memory at once, one pass over the packet counts finds
// where every scanline starts, and bands of scanlines are then decoded and
// converted in parallel. The pixels and every refusal, with its reason, are
// those of read_rle_scanlines.
#include "byte_source.hpp"
#include "pixel_cursor.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// The fuzz build lowers this so that small inputs take the threaded route.
#ifndef HDR_THREADED_MIN_PIXELS
#define HDR_THREADED_MIN_PIXELS (1 << 20)
#endif

// Pieces of pixel data walked at once in search of scanlines are at least this
// large; the fuzz build makes them tiny.
#ifndef HDR_SCAN_PIECE_BYTES
#define HDR_SCAN_PIECE_BYTES (1 << 20)
#endif

// Whether the picture is large enough, and the library has more than one
// thread, for the threaded route to pay.
bool threads_pay_for(int width, int height);

// As read_rle_scanlines, for a file whose size is known and a run-length width.
bool read_rle_scanlines_threaded(byte_source& source, pixel_cursor& cursor, int width, int height);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
