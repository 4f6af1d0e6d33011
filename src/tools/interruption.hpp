#pragma once
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal) during a long job: the job checks between units of work
// and stops cleanly there, rather than dying with an output half-written.
namespace vesk {
namespace corvane {
namespace tool {

// While it lives, SIGINT, SIGTERM and SIGHUP only note that they came. Interrupted
// system calls restart, so a frame being written is written whole. A second
// signal of the same kind ends the process at once, for a job stuck in a
// call that never returns. The former handling comes back on destruction.
class interruption_watch {
public:
    interruption_watch();
    ~interruption_watch();
    interruption_watch(const interruption_watch&) = delete;
    interruption_watch& operator=(const interruption_watch&) = delete;

    bool requested() const;
};

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
