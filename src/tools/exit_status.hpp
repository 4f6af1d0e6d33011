#pragma once
// What the corvane tool answers its caller with.

namespace vesk {
namespace corvane {
namespace tool {

enum exit_status : int {
    exit_ok = 0,
    // The work could not be done: no plug-in for a URI, a file that does not
    // load, a store that refuses a frame, output that cannot be written.
    exit_failure = 1,
    // The command line itself is wrong.
    exit_usage = 2,
    // Stopped by SIGINT or SIGTERM, as shells report a job ended by SIGINT.
    exit_interrupted = 130,
};

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
