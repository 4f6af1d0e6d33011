#pragma once
// One-line messages on standard error, each answering the exit status to use.
#include "exit_status.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace tool {

// "corvane: <message>" on one line; answers exit_failure.
exit_status fail(const std::string& message);
// "<what>: <reason>", or what alone when no reason was given.
std::string with_reason(const std::string& what, const std::string& reason);
// "corvane: <message> (see corvane --help)"; answers exit_usage.
exit_status usage_error(const std::string& message);
// "cannot write standard output: <reason of errno>".
std::string standard_output_error(int error_number);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
