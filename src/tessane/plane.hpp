#pragma once
/// @file
/// Where one picture lies in a surface's buffer. offset, pitch and linesize
/// count storage elements (components: bytes for the 8-bit formats, floats
/// for r32g32b32f); width and height count pixels and rows.

namespace vesk {
namespace tessane {
namespace ts {

struct plane {
    int offset = 0;    ///< from the buffer's start to the first row
    int pitch = 0;     ///< from one row's start to the next, padding included
    int width = 0;     ///< pixels per row
    int height = 0;    ///< rows
    int linesize = 0;  ///< elements of pixels in a row, padding left out
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
