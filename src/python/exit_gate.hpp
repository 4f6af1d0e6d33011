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
#include <pybind11/pybind11.h>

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
class unlocked_call {
public:
    unlocked_call();
    ~unlocked_call();
    unlocked_call(const unlocked_call&) = delete;
    unlocked_call& operator=(const unlocked_call&) = delete;

private:
    PyThreadState* state_ = nullptr;
};

// Registers the exit hook with Python's atexit.
void arrange_exit(pybind11::module_& module);

}  // namespace python
}  // namespace corvane
}  // namespace vesk
