#include "standard_streams.hpp"

namespace vesk {
namespace corvane {
namespace tool {

std::string uri_of_argument(const std::string& argument) {
    if (argument == "-" || argument.compare(0, 2, "-?") == 0 || argument.compare(0, 2, "-#") == 0)
        return "pipe:" + argument.substr(1);
    return argument;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
