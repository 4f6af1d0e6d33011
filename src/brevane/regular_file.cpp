#include "brevane/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace brevane {

int open_regular_file(const std::string& path, std::string& reason) {
    // O_NONBLOCK makes opening a FIFO that has no writer return at once; the
    // type is then checked on what was opened, not on the name.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = not_regular_file;
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool read_regular_file(const std::string& path, std::size_t limit, std::string& text, std::string& reason) {
    reason.clear();
    const int descriptor = open_regular_file(path, reason);
    if (descriptor < 0) return false;
    text.assign(limit + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(descriptor, &text[size], text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) reason = std::strerror(errno);
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    if (!reason.empty()) return false;
    if (size > limit) {
        reason = "larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    text.resize(size);
    return true;
}

}  // namespace brevane
}  // namespace vesk
