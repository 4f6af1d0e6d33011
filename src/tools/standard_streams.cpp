/*
 * Maps the command line's "-" to a pipe URI and tells whether such an input would read from a
 * terminal.
 */
#include "standard_streams.hpp"

#include "brevane/uri.hpp"

#include <unistd.h>

namespace vesk {
namespace corvane {
namespace tool {

std::string uri_of_argument(const std::string& argument) {
    // Other arguments that begin with a dash, such as "-x", stay as they are.
    if (argument == "-" || argument.compare(0, 2, "-?") == 0 || argument.compare(0, 2, "-#") == 0)
        return "pipe:" + argument.substr(1);
    return argument;
}

bool reads_a_terminal(const std::string& input_uri) {
    return brevane::parse_uri(input_uri).scheme == "pipe" && ::isatty(STDIN_FILENO) == 1;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
