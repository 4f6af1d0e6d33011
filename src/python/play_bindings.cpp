// corvane.play: a movie's pictures in a window and its sound on the audio
// device, in step, on the calling thread (the window's events are handled
// while it plays), with the GIL let go and Ctrl-C heard between frames.
#include "bindings.hpp"
#include "corvane/cv/player.hpp"
#include "corvane/cv/factories.hpp"
#include "error.hpp"

#include <pybind11/stl.h>

#include <optional>
#include <utility>

namespace vesk {
namespace corvane {
namespace python {
namespace {

// Arguments are checked and turned into C++ values while the GIL is still held, because uri_text
// reads Python objects and the playback below runs without it.
std::string play(const py::object& uri, int start, bool sound, const std::optional<std::pair<int, int>>& size,
                 const std::optional<py::object>& log) {
    cv::play_options options;
    options.start_frame = start;
    options.sound = sound;
    if (size) {
        if (size->first < 1 || size->second < 1 || size->first > 16384 || size->second > 16384)
            throw py::value_error("size must be (width, height), each 1..16384");
        options.width = size->first;
        options.height = size->second;
    }
    if (start < 0) throw py::value_error("start must be a frame 0 or more");
    if (log) options.log_path = uri_text(*log);
    const std::string text = uri_text(uri);
    bool signalled = false;
    cv::play_outcome outcome;
    std::string reason;
    {
        py::gil_scoped_release unlocked;
        outcome = cv::play(text, options, [&](long long, long long, double) {
            // PyErr_CheckSignals needs the GIL and runs Python's signal handlers; a nonzero result
            // means one raised, and that exception stays pending on this thread. The flag carries
            // this past the end of playback, and false goes back to the player.
            py::gil_scoped_acquire locked;
            signalled = PyErr_CheckSignals() != 0;
            return !signalled;
        });
        reason = cv::last_error();
    }
    // Comes before the outcome is looked at, and after the GIL is back: error_already_set takes
    // over the pending exception. Returning a string with it still set would make Python raise
    // SystemError instead.
    if (signalled) throw py::error_already_set();
    switch (outcome) {
    case cv::play_outcome::finished: return "finished";
    case cv::play_outcome::quit: return "quit";
    case cv::play_outcome::interrupted: return "interrupted";
    // Leaves the switch for the throw below, which uses the player's reason or, failing that, the
    // general text.
    case cv::play_outcome::failed: break;
    }
    throw error(reason_or(reason, "cannot play '" + text + "'"));
}

}  // namespace

// Everything after uri is keyword-only. None for size or log arrives as an empty optional through
// the casters of pybind11/stl.h.
void bind_play(py::module_& module) {
    module.def("play", &play, py::arg("uri"), py::kw_only(), py::arg("start") = 0, py::arg("sound") = true,
               py::arg("size") = std::nullopt, py::arg("log") = std::nullopt,
               "Plays the URI: its pictures in a window, its sound on the audio device, the pictures in step with\n"
               "the sound. Keys in the window: space pauses, left/right seek 5 s, down/up 60 s, f full screen,\n"
               "q or Escape or closing the window end it. start is a frame, size the window's (width, height),\n"
               "log a file that gets a line for each picture shown or dropped. Answers 'finished' or 'quit';\n"
               "raises corvane.Error with the reason when it cannot play, KeyboardInterrupt on Ctrl-C.");
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
