#pragma once
/// @file
/// Stopping long work at its caller's request: a large picture's rows, a
/// batch's frames, the shares of parallel work ask stop_requested() between
/// their units and end early when it answers true. Work that ended so fails,
/// with stopped_reason as its reason, and leaves nothing half-written.
///
/// The caller says how it is asked: a stop_scope on its thread names a poll,
/// which stop_requested() calls on that thread at most every poll_interval
/// (so a check costs a clock read between polls). Once the poll answered
/// true, stop_requested() answers true until the scope ends, on the caller's
/// thread and on every thread that adopted it (the workers doing shares of
/// its work, through stop_share). Without a scope it answers false.
#include <atomic>
#include <chrono>
#include <functional>

namespace vesk {
namespace brevane {

/// The reason of work that stopped because its caller asked.
extern const char* const stopped_reason;

/// How often at most a scope's poll is called.
constexpr std::chrono::milliseconds poll_interval{20};

class stop_scope;

/// True once the work of the thread's scope was asked to stop.
bool stop_requested();

/// While it lives, work on this thread asks poll whether to stop. Scopes
/// nest; the inner one answers for the thread until it ends. The poll runs
/// on the scope's own thread only, inside a stop_requested() call.
class stop_scope {
public:
    explicit stop_scope(std::function<bool()> poll);
    ~stop_scope();
    stop_scope(const stop_scope&) = delete;
    stop_scope& operator=(const stop_scope&) = delete;

    /// Whether the poll answered true while the scope lived.
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    friend bool stop_requested();
    friend class stop_share;
    stop_scope() = default;  // a borrowed view of another thread's scope
    bool ask();

    std::function<bool()> poll_;
    std::chrono::steady_clock::time_point next_poll_{};
    std::atomic<bool> stopped_{false};
    stop_scope* outer_ = nullptr;
    stop_scope* shared_ = nullptr;  // the scope a worker adopted
};

/// The scope of the thread that made it (none, when it had none), for the
/// threads that do shares of its work: while an adoption lives, their
/// stop_requested() answers what the owner's scope answers.
class stop_share {
public:
    stop_share();

    class adoption {
    public:
        explicit adoption(const stop_share& share);
        ~adoption();
        adoption(const adoption&) = delete;
        adoption& operator=(const adoption&) = delete;

    private:
        stop_scope view_;
    };

private:
    stop_scope* owner_;
};

}  // namespace brevane
}  // namespace vesk
