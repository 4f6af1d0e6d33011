#pragma once
// Python's exit and the calls that run without the GIL.
//
// Python ends daemon threads where they stand: one that takes the GIL back
// after the interpreter began to finalise is ended inside our C++ frames,
// and the process aborts ("terminate called without an active exception").
// So every call that lets the GIL go is counted here, and at exit (an
// atexit hook, which runs before finalisation while other threads still
// run) Python waits for the calls under way, refuses new ones, and closes
// every input and store still open, so a store that never completed removes
// its temporary file as it does when dropped.
#include "brevane/stop_request.hpp"

#include <pybind11/pybind11.h>

#include <exception>
#include <optional>

namespace vesk {
namespace corvane {
namespace python {

// What the exit closes: an input or store handle, registered while it lives.
class closes_at_exit {
public:
    closes_at_exit();
    virtual ~closes_at_exit();
    closes_at_exit(const closes_at_exit&) = delete;
    closes_at_exit& operator=(const closes_at_exit&) = delete;
    // Lets the object go; called without the GIL, with no call under way.
    virtual void discard() = 0;
};

// Lets the GIL go for the scope of a call, counted; raises corvane.Error
// instead once Python's exit has begun.
//
// One made to hear signals, on the main thread, lets Python's signal
// handlers run while the call does: the call's long work asks whether to
// stop (brevane::stop_requested(), at most every brevane::poll_interval),
// and each time the GIL is taken for a moment to run the handlers that are
// due (PyErr_CheckSignals). When one raises (Ctrl-C's KeyboardInterrupt),
// the work is asked to stop and the exception is kept for raise_heard().
// A handler runs while the call holds its input or store: it must not use
// the same one.
class unlocked_call {
public:
    explicit unlocked_call(bool hear_signals = false);
    ~unlocked_call();
    unlocked_call(const unlocked_call&) = delete;
    unlocked_call& operator=(const unlocked_call&) = delete;

    // Takes the GIL back before the end of the scope.
    void lock_again();
    // With the GIL: raises what a signal handler raised during the call.
    void raise_heard();

private:
    bool handlers_raised();

    PyThreadState* state_ = nullptr;
    std::optional<brevane::stop_scope> stop_;
    PyObject* heard_type_ = nullptr;
    PyObject* heard_value_ = nullptr;
    PyObject* heard_trace_ = nullptr;
};

// Runs call without the GIL, hearing signals: what a signal handler raised
// meanwhile is raised in place of what the call answered or threw.
template <typename Call>
auto without_gil(Call&& call) {
    unlocked_call unlocked(true);
    std::optional<decltype(call())> answer;
    std::exception_ptr failure;
    try {
        answer.emplace(call());
    } catch (...) {
        failure = std::current_exception();
    }
    unlocked.lock_again();
    unlocked.raise_heard();
    if (failure) std::rethrow_exception(failure);
    return std::move(*answer);
}

// Registers the exit hook with Python's atexit.
void arrange_exit(pybind11::module_& module);

}  // namespace python
}  // namespace corvane
}  // namespace vesk
