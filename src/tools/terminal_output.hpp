#pragma once
// Binary output never lands on a terminal by accident, as ffmpeg and
// ImageMagick refuse it: frames written there scroll as noise and can leave
// the terminal in a strange state.
#include <string>

namespace vesk {
namespace corvane {
namespace tool {

// The switch that writes to a terminal all the same.
constexpr const char* to_terminal_switch = "--to-terminal";

// True when the store for the output URI would write binary data to a
// terminal: a store that writes standard output (template:) while standard
// output is a terminal, or a file name that is a terminal (/dev/tty).
bool output_is_a_terminal(const std::string& output_uri);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
