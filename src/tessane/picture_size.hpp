#pragma once
// The one place where picture dimensions from outside become byte counts.
// Arithmetic is 64-bit; a figure the 32-bit fields cannot hold is refused.
#include <climits>
#include <cstdint>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

// n rounded up to a multiple of 4.
constexpr std::int64_t round4(std::int64_t n) { return (n + 3) & ~std::int64_t{3}; }

// Elements per padded row, or -1 when negative or past the int range.
constexpr std::int64_t checked_pitch(std::int64_t channels, std::int64_t width) {
    if (channels < 0 || width < 0 || width > INT_MAX) return -1;
    const std::int64_t pitch = round4(channels * width);
    return pitch > INT_MAX ? -1 : pitch;
}

// Bytes of one level of width x height x depth pixels of components of
// component_bytes each, or -1 when any figure is negative or the total does
// not fit a signed 32-bit size.
constexpr std::int64_t checked_level_bytes(std::int64_t channels, std::int64_t width, std::int64_t height,
                                           std::int64_t depth, std::int64_t component_bytes = 1) {
    const std::int64_t pitch = checked_pitch(channels, width);
    if (pitch < 0 || height < 0 || depth < 0 || height > INT_MAX || depth > INT_MAX) return -1;
    std::int64_t total = pitch * component_bytes;
    if (total > INT_MAX) return -1;
    if (height != 0 && total > INT_MAX / height) return -1;
    total *= height;
    if (depth != 0 && total > INT_MAX / depth) return -1;
    return total * depth;
}

// The reason a reader gives when checked_level_bytes refuses its figures:
// "a 100000x100000x100000 picture of 1 byte per pixel does not fit 2 GiB".
inline std::string level_size_refusal(std::int64_t pixel_bytes, std::int64_t width, std::int64_t height,
                                      std::int64_t depth = 1) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height) +
                             (depth == 1 ? std::string() : "x" + std::to_string(depth));
    if (width < 0 || height < 0 || depth < 0) return "the picture size " + size + " is negative";
    return "a " + size + " picture of " + std::to_string(pixel_bytes) + " byte" + (pixel_bytes == 1 ? "" : "s") +
           " per pixel does not fit 2 GiB";
}

// The reason when the pool gives fewer bytes than a picture needs.
inline std::string pool_refusal(std::int64_t needed) {
    return "the memory pool has no " + std::to_string(needed) + " bytes for the picture";
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
