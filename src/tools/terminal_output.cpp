/*
 * Decides whether an output URI leads to a terminal: a scheme that writes standard output is
 * judged by descriptor 1, and a URI that names a file by opening its path, once stat has shown a
 * character device.
 */
#include "terminal_output.hpp"

#include "brevane/uri.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

// The stores of the shipped plug-ins that write the process's standard output.
bool writes_standard_output(const brevane::uri& target) { return target.scheme == "template" || target.scheme == "pipe"; }

bool names_a_terminal(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    // O_NONBLOCK keeps the open from waiting on a device, and O_NOCTTY keeps a terminal from
    // becoming the process's controlling one.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool terminal = ::isatty(descriptor) == 1;
    ::close(descriptor);
    return terminal;
}

}  // namespace

bool output_is_a_terminal(const std::string& output_uri) {
    const brevane::uri target = brevane::parse_uri(output_uri);
    if (writes_standard_output(target)) return ::isatty(STDOUT_FILENO) == 1;
    return target.names_file() && names_a_terminal(target.path);
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
