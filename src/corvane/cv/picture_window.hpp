#pragma once
/// @file
/// What a store that shows pictures in a window offers beyond store_type: the
/// clock it shows them by, pause, and the user's keys and clicks. The screen
/// store answers it; reach it with dynamic_cast<cv::picture_window*>(store.get()).
///
/// The window has no thread of its own: it handles the window system's events
/// while the caller is in push(), complete() or wait_event(), so a caller
/// that stops pushing (paused, say) keeps calling wait_event().
#include "corvane/cv/export.hpp"
#include "corvane/cv/playback_clock.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

/// A key pressed in the window ("space", "left", "right", "up", "down",
/// "escape", or the key's own lower-case name: "q", "f"), or the window closed.
struct window_event {
    enum kind_type { key, close };
    kind_type kind = key;
    std::string key_name;
};

class CORVANE_CV_EXPORT picture_window {
public:
    virtual ~picture_window();

    /// Shows each picture when this clock reaches its pts, while the clock
    /// runs; by the wall clock, carrying on from the clock's last time, while
    /// it does not. Null (the start): the wall clock alone. The clock's store
    /// must outlive its use here, or be replaced by null first.
    virtual void follow_clock(playback_clock* clock) = 0;
    /// Holds the pictures' time (the window keeps its picture) or lets it run on.
    virtual void pause(bool paused) = 0;
    /// Handles the window's events for up to milliseconds, returning at once
    /// with the next user event when there is one. push() returns early too
    /// while events wait to be read, taking the frame all the same.
    virtual bool wait_event(window_event& event, int milliseconds) = 0;
    /// The pts of the picture on the screen; false before the first.
    virtual bool showing(double& pts) = 0;
    /// Full screen on or off.
    virtual void toggle_fullscreen() = 0;
    /// Adds a line to the store's log of presented frames, when it keeps one.
    virtual void log_line(const std::string& text) = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
