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

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
