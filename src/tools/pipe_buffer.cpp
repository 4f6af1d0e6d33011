/*
 * Checks that standard output is a FIFO, then raises its capacity to 1 MiB only when it is
 * smaller, never shrinking one.
 */
#include "pipe_buffer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace corvane {
namespace tool {

void widen_output_pipe() {
    constexpr int wanted = 1 << 20;
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    if (fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < wanted) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, wanted);
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
