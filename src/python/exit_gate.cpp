#include "exit_gate.hpp"

#include "error.hpp"

#include <atomic>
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

// The thread Python runs signal handlers on.
std::atomic<unsigned long> main_thread{0};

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

unlocked_call::unlocked_call(bool hear_signals) {
    gate_state& state = gate();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.exiting) throw error("corvane has shut down: the interpreter is exiting");
        ++state.calls;
    }
    // Python runs signal handlers on its main thread only.
    if (hear_signals && PyThread_get_thread_ident() == main_thread.load())
        stop_.emplace([this] { return handlers_raised(); });
    state_ = PyEval_SaveThread();
}

bool unlocked_call::handlers_raised() {
    PyEval_RestoreThread(state_);
    const bool raised = heard_type_ == nullptr && PyErr_CheckSignals() != 0;
    if (raised) PyErr_Fetch(&heard_type_, &heard_value_, &heard_trace_);
    state_ = PyEval_SaveThread();
    return raised;
}

void unlocked_call::lock_again() {
    if (state_ == nullptr) return;
    stop_.reset();
    // The GIL first: Python's exit waits for the count, so it cannot have
    // begun to finalise while this thread takes the GIL back.
    PyEval_RestoreThread(state_);
    state_ = nullptr;
    gate_state& state = gate();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.calls == 0) state.idle.notify_all();
}

void unlocked_call::raise_heard() {
    if (heard_type_ == nullptr) return;
    PyErr_Restore(heard_type_, heard_value_, heard_trace_);
    heard_type_ = heard_value_ = heard_trace_ = nullptr;
    throw pybind11::error_already_set();
}

unlocked_call::~unlocked_call() {
    lock_again();
    Py_XDECREF(heard_type_);
    Py_XDECREF(heard_value_);
    Py_XDECREF(heard_trace_);
}

void arrange_exit(pybind11::module_& module) {
    main_thread = pybind11::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    module.def("_exit", &exit_now);
    pybind11::module_::import("atexit").attr("register")(module.attr("_exit"));
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
