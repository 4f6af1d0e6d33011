#include "exit_gate.hpp"

#include "error.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

namespace vesk {
namespace corvane {
namespace python {
namespace {

// Never destroyed: handles may go after the static destructors ran.
struct gate_state {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t calls = 0;
    bool exiting = false;
    std::set<closes_at_exit*> open;
};

gate_state& gate() {
    static gate_state* state = new gate_state;
    return *state;
}

// The atexit hook, called with the GIL.
void exit_now() {
    gate_state& state = gate();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.exiting) return;
        state.exiting = true;
    }
    PyThreadState* thread = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.idle.wait(lock, [&] { return state.calls == 0; });
        for (closes_at_exit* object : state.open) object->discard();
    }
    PyEval_RestoreThread(thread);
}

}  // namespace

closes_at_exit::closes_at_exit() {
    std::lock_guard<std::mutex> lock(gate().mutex);
    gate().open.insert(this);
}

closes_at_exit::~closes_at_exit() {
    std::lock_guard<std::mutex> lock(gate().mutex);
    gate().open.erase(this);
}

unlocked_call::unlocked_call() {
    gate_state& state = gate();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.exiting) throw error("corvane has shut down: the interpreter is exiting");
        ++state.calls;
    }
    state_ = PyEval_SaveThread();
}

unlocked_call::~unlocked_call() {
    // The GIL first: Python's exit waits for the count, so it cannot have
    // begun to finalise while this thread takes the GIL back.
    PyEval_RestoreThread(state_);
    gate_state& state = gate();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.calls == 0) state.idle.notify_all();
}

void arrange_exit(pybind11::module_& module) {
    module.def("_exit", &exit_now);
    pybind11::module_::import("atexit").attr("register")(module.attr("_exit"));
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
