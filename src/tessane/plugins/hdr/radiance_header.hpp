#pragma once
// The text part of a Radiance file: magic line, header lines ended by a blank
// line, and the resolution line.
#include "byte_source.hpp"

#include <cstddef>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// One header line as it is compared: at most 127 bytes, its newline included
// when it fits, and a terminating zero.
struct header_line {
    static constexpr std::size_t capacity = 128;
    char text[capacity] = {};
    std::size_t length = 0;
};

// Reads the next line. A line longer than 127 bytes keeps its first 127 and
// the rest is passed over through its newline, so a tail can never pass for a
// line of its own (a lone "\n" tail would otherwise end the header early).
// False when the file has no byte left.
bool read_header_line(byte_source& source, header_line& line);

// "-Y %d +X %d" as the scanf pattern matches it: H, then W. Text after the
// second number is ignored. False when fewer than two numbers convert, and
// also when a number does not fit an int.
bool parse_resolution(const char* text, int& height, int& width);

// Magic line, header lines up to the blank line and the resolution line.
// False on a file that is not a Radiance picture, with the reason recorded.
bool read_radiance_header(byte_source& source, int& height, int& width);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
