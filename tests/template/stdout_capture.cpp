/*
 * Points descriptor 1 at an unlinked temporary file and reads that file back afterwards, which
 * catches stdio output and direct writes alike.
 */
#include "stdout_capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

stdout_capture::stdout_capture() {
    // Text buffered earlier belongs to the old output and would otherwise land in the capture.
    std::fflush(stdout);
    char name[] = "/tmp/corvane-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) std::abort();
    unlink(name);
    saved_ = dup(1);
    dup2(file_, 1);
}

stdout_capture::~stdout_capture() { finish(); }

std::string stdout_capture::finish() {
    // A second call, such as the destructor's after an explicit finish, ends here.
    if (saved_ < 0) return {};
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    std::string bytes;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = pread(file_, buffer, sizeof buffer, at);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    close(file_);
    return bytes;
}

std::string grey_ppm(int width, int height, unsigned char level) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(static_cast<std::size_t>(width) * height * 3, static_cast<char>(level));
}
