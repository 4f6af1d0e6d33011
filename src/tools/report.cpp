#include "report.hpp"

#include <cstdio>
#include <cstring>

namespace vesk {
namespace corvane {
namespace tool {

exit_status fail(const std::string& message) {
    std::fprintf(stderr, "corvane: %s\n", message.c_str());
    return exit_failure;
}

exit_status usage_error(const std::string& message) {
    std::fprintf(stderr, "corvane: %s (see corvane --help)\n", message.c_str());
    return exit_usage;
}

std::string standard_output_error(int error_number) {
    return std::string("cannot write standard output: ") +
           (error_number != 0 ? std::strerror(error_number) : "write error");
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
