#pragma once
// Shows the picture of each pushed frame in a window when its presentation
// time comes. Time is the followed clock's (the sound's) while that runs, the
// wall clock's otherwise, carrying on from where the followed clock was. The
// store keeps a few frames queued: a push waits, drawing what falls due and
// handling the window's events, while more than QUEUE_SIZE frames wait, so a
// producer pushing in a loop is held to the presentation rate. A picture
// whose next picture is already due is dropped unshown.
//
// No thread of its own: the window lives while the caller is in push,
// complete or wait_event.
#include "corvane/cv/picture_window.hpp"
#include "corvane/cv/store_type.hpp"
#include "corvane/plugins/screen/screen_options.hpp"
#include "corvane/plugins/screen/sdl_window.hpp"

#include <cstdio>
#include <deque>
#include <memory>

#define CORVANE_SCREEN_EXPORT __attribute__((visibility("default")))

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_SCREEN_EXPORT screen_store : public store_type, public picture_window {
public:
    explicit screen_store(const brevane::wstring& uri);
    screen_store(const screen_store&) = delete;
    screen_store& operator=(const screen_store&) = delete;
    ~screen_store() override;

    // Whether the window system answered and the URI's options hold.
    bool init() override;
    // Queues the frame's picture; false, with the reason, for a frame without
    // one, once the window is closed, or when the picture cannot be shown.
    bool push(frame_ptr frame) override;
    // Drops the queued pictures; the window keeps the one it shows.
    frame_ptr flush() override;
    // Shows the queued pictures at their times, the last for its duration.
    void complete() override;
    // True when no picture waits to be shown.
    bool empty() override;

    void follow_clock(playback_clock* followed) override { clock = followed; }
    void pause(bool paused) override;
    bool wait_event(window_event& event, int milliseconds) override;
    bool showing(double& pts) override;
    void toggle_fullscreen() override { window.toggle_fullscreen(); }
    void log_line(const std::string& text) override;

    int shown_frames() const { return shown; }
    int dropped_frames() const { return dropped; }

private:
    static constexpr std::size_t QUEUE_SIZE = 5;

    // The time pictures are shown by now; false before it has started.
    bool presentation_time(double& seconds);
    void anchor(double media_seconds);
    // Starts the followed clock, or the wall clock at the first queued picture.
    bool start_time();
    bool present(const frame_ptr& frame, double at, bool starts_clock);
    // Handles events, then shows (or drops) every queued picture that is due.
    bool show_due();
    // Waits a little: until the first queued picture is due, at most 5 ms.
    void wait_step();
    // device: the audio device's clock when the frame's turn came, if known.
    void log_frame(const char* what, const frame_ptr& frame, double at, const double* device);

    std::optional<screen_options> options;
    std::string failure;
    sdl_window window;
    std::deque<frame_ptr> queue;
    std::deque<window_event> events;
    playback_clock* clock = nullptr;
    bool closed = false;
    bool paused = false;
    double paused_at = 0.0;
    bool anchored = false;
    double anchor_media = 0.0;
    double anchor_wall = 0.0;
    // What is on the screen and until when, for complete.
    bool showing_picture = false;
    double shown_pts = 0.0;
    double shown_until = 0.0;
    int shown = 0;
    int dropped = 0;
    std::FILE* log = nullptr;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
