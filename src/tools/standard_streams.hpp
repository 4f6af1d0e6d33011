#pragma once
// "-" on the command line: standard input for an input, standard output for
// an output, as the URI "pipe:" names them to the modules; what follows a
// "-" ("-?format=matroska") is that URI's query.
#include <string>

namespace vesk {
namespace corvane {
namespace tool {

// "pipe:" for "-", "pipe:?format=wav" for "-?format=wav"; any other argument as it is.
std::string uri_of_argument(const std::string& argument);

// Whether the input URI reads standard input while it is a terminal: the
// tool would wait on what is typed, so it refuses instead.
bool reads_a_terminal(const std::string& input_uri);
constexpr const char* standard_input_is_a_terminal =
    "standard input is a terminal: give '-' a file or a pipe (corvane copy - out.wav < in.flac)";

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
