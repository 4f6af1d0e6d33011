#include "report.hpp"

#include "printable_text.hpp"

#include <cstdio>
#include <cstring>

namespace vesk {
namespace corvane {
namespace tool {

exit_status fail(const std::string& message) {
    // A reason from a plug-in or a loader may span lines or carry control
    // characters from a file name or a manifest; the message is one plain line.
    std::fprintf(stderr, "corvane: %s\n", printable(message).c_str());
    return exit_failure;
}

std::string with_reason(const std::string& what, const std::string& reason) {
    return reason.empty() ? what : what + ": " + reason;
}

exit_status usage_error(const std::string& message) {
    std::fprintf(stderr, "corvane: %s (see corvane --help)\n", printable(message).c_str());
    return exit_usage;
}

std::string standard_output_error(int error_number) {
    return std::string("cannot write standard output: ") +
           (error_number != 0 ? std::strerror(error_number) : "write error");
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
