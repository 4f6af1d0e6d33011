#include "brevane/regular_file.hpp"

#include "brevane/refusal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vesk {
namespace brevane {

int open_regular_file(const std::string& path, std::string& reason, std::int64_t* size) {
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
    if (size != nullptr) *size = status.st_size;
    return descriptor;
}

int open_regular_file(const std::string& path, std::string& reason) { return open_regular_file(path, reason, nullptr); }

bool regular_or_missing(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return true;
    return refuse("'" + path + "' is " + not_regular_file);
}

// The file is read up to the size it had when opened: one read for a
// manifest, no zero-filled room past it.
bool read_regular_file(const std::string& path, std::size_t limit, std::string& text, std::string& reason) {
    reason.clear();
    std::int64_t file_size = 0;
    const int descriptor = open_regular_file(path, reason, &file_size);
    if (descriptor < 0) return false;
    if (file_size < 0 || static_cast<std::uint64_t>(file_size) > limit) {
        ::close(descriptor);
        reason = "larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    text.resize(static_cast<std::size_t>(file_size));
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
    text.resize(size);
    return true;
}

}  // namespace brevane
}  // namespace vesk
