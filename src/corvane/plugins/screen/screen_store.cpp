/*
 * Paces queued pictures against a clock and hands each one to the window when its time comes. push
 * and complete alternate between start_time, which sets the time base, wait_step, a sleep of at
 * most 5 ms, and show_due, which handles window events and then shows or drops what is due. Time
 * has three sources, tried in this order by presentation_time: the frozen time while paused, the
 * followed clock while it answers, and the wall clock counted on from the last anchor. A closed
 * window is remembered in closed, which ends the waiting loops.
 */
#include "corvane/plugins/screen/screen_store.hpp"

#include "brevane/refusal.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Events kept for a caller that does not read them: the newest count.
constexpr std::size_t EVENTS_KEPT = 64;

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How long a frame shows: its duration, or 1/25 s when it gives none.
double period_of(const frame_ptr& frame) {
    const double duration = frame->get_duration();
    // The finite check matters for complete, which waits until pts plus this period: an infinite
    // duration would keep it there until the window is closed.
    return duration > 0 && std::isfinite(duration) ? duration : 0.04;
}

// The picture's centre pixel as red, green, blue, for the log.
std::string centre_pixel(const picture_ptr& picture) {
    const int width = picture->width(), height = picture->height();
    const std::wstring& pixel = picture->format->pixel_format;
    const int channels = pixel == L"b8g8r8a8" ? 4 : pixel == L"r8g8b8" ? 3 : pixel == L"l8" ? 1 : 0;
    if (channels == 0 || width < 1 || height < 1 || !picture->data()) return "- - -";
    // The offset is reckoned in 64 bits so that a large picture cannot overflow it. A 640x360 BGRA
    // picture with a pitch of 2560 gives 180 * 2560 + 320 * 4 = 462080.
    const std::int64_t offset = std::int64_t{height / 2} * picture->pitch() + std::int64_t{width / 2} * channels;
    if (offset + channels > picture->size()) return "- - -";
    const unsigned char* at = picture->data() + offset;
    const int red = channels == 4 ? at[2] : at[0], green = channels == 1 ? at[0] : at[1],
              blue = channels == 4 ? at[0] : channels == 1 ? at[0] : at[2];
    return std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue);
}

}  // namespace

// Construction does not throw for a bad URI or an unwritable log: the reason is kept in failure,
// and init reports it to each caller that asks.
screen_store::screen_store(const brevane::wstring& uri) : options(parse_screen_options(uri)) {
    if (!options) {
        failure = brevane::last_refusal();
        return;
    }
    window.set_opening_size(options->width, options->height);
    window.set_title(options->title);
    if (!options->log_path.empty()) {
        log = std::fopen(options->log_path.c_str(), "w");
        if (!log) failure = "cannot write the log '" + options->log_path + "': " + std::strerror(errno);
    }
}

screen_store::~screen_store() {
    if (log) std::fclose(log);
}

bool screen_store::init() {
    if (!failure.empty()) return brevane::refuse(failure);
    return window.ready() || brevane::refuse(window.reason());
}

bool screen_store::push(frame_ptr frame) {
    if (!init()) return false;
    if (closed) return brevane::refuse("the window was closed");
    if (!frame || !frame->get_image()) return brevane::refuse("the frame carries no picture");
    int sar_numerator = 1, sar_denominator = 1;
    frame->get_sar(sar_numerator, sar_denominator);
    if (!window.prepare(frame->get_image(), sar_numerator, sar_denominator)) return false;
    queue.push_back(frame);
    if (!show_due()) return false;
    // With a QUEUE_SIZE of 5 the sixth waiting frame holds the push. If events are unread it
    // returns at once with up to 10 frames waiting, and is held from the eleventh on.
    while (queue.size() > QUEUE_SIZE) {
        // The caller hears of keys between pushes; past twice the queue it
        // is held all the same.
        if (!events.empty() && queue.size() <= 2 * QUEUE_SIZE) return true;
        // Time starts here rather than at the first push, so without a running clock the first
        // pictures gather in the queue before any is shown.
        if (!start_time()) return false;
        wait_step();
        if (!show_due()) return false;
        if (closed) return brevane::refuse("the window was closed");
    }
    return true;
}

// Dropping the anchor lets the next queued picture start the time from its own pts, as a jump to
// another position needs. Clearing showing_picture keeps complete from waiting for a picture of
// the old position.
frame_ptr screen_store::flush() {
    queue.clear();
    anchored = false;
    showing_picture = false;
    log_line("flush");
    return {};
}

void screen_store::complete() {
    if (!init()) return;
    // Paused time stands still, so the loops below would not get to the end of the queue.
    pause(false);
    while (!queue.empty() && !closed) {
        if (!start_time()) return;
        wait_step();
        if (!show_due()) return;
    }
    double now = 0.0;
    // The queue is empty by now, so this only holds the last picture: one with pts 9.96 and a
    // duration of 0.04 stays until 10.00. show_due is not called here, hence the separate look for
    // a close event.
    while (showing_picture && !closed && presentation_time(now) && now < shown_until) {
        wait_step();
        window.handle_events(events);
        closed = closed || std::any_of(events.begin(), events.end(),
                                       [](const window_event& e) { return e.kind == window_event::close; });
    }
}

bool screen_store::empty() { return queue.empty(); }

void screen_store::pause(bool pause) {
    if (pause == paused) return;
    double now = 0.0;
    // The time is read before paused changes. When pausing this gives the running time to freeze
    // at; when resuming it gives the frozen time.
    const bool started = presentation_time(now);
    double device = 0.0;
    const bool has_device = clock && clock->device_time(device);
    if (pause) {
        paused_at = now;
        paused = true;
    } else {
        paused = false;
        // Anchoring again leaves the pause out of the wall clock's count: paused at 12.0 and
        // resumed 30 s later, time goes on from 12.0, not 42.0.
        if (started) anchor(paused_at);
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s clock %.6f device %s", pause ? "pause" : "resume", started ? now : 0.0,
                  has_device ? std::to_string(device).c_str() : "-");
    log_line(line);
}

bool screen_store::wait_event(window_event& event, int milliseconds) {
    const double until = wall_seconds() + std::max(milliseconds, 0) / 1000.0;
    for (;;) {
        // Pictures keep being shown while the caller waits for an event. Even a wait of zero or
        // fewer milliseconds makes one such pass before it gives up.
        if (init()) show_due();
        if (!events.empty()) {
            event = events.front();
            events.pop_front();
            return true;
        }
        const double left = until - wall_seconds();
        if (left <= 0) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.005)));
    }
}

bool screen_store::showing(double& pts) {
    pts = shown_pts;
    return showing_picture;
}

void screen_store::log_line(const std::string& text) {
    if (!log) return;
    std::fprintf(log, "%s\n", text.c_str());
    std::fflush(log);
}

bool screen_store::presentation_time(double& seconds) {
    if (paused) {
        seconds = paused_at;
        return anchored;
    }
    double followed = 0.0;
    if (clock && clock->clock_time(followed)) {
        // Each reading of the followed clock moves the anchor, so the wall clock can take over
        // without a jump: 0.5 s after a last reading of 7.20, the time is 7.70.
        anchor(followed);
        seconds = followed;
        return true;
    }
    if (!anchored) return false;
    seconds = anchor_media + (wall_seconds() - anchor_wall);
    return true;
}

void screen_store::anchor(double media_seconds) {
    anchored = true;
    anchor_media = media_seconds;
    anchor_wall = wall_seconds();
}

bool screen_store::start_time() {
    // While paused nothing is started, but this is no failure: the caller's loop goes on handling
    // events.
    if (paused) return true;
    double now = 0.0;
    if (!anchored && !queue.empty()) {
        // The first picture goes up before the clock starts from it: the
        // sound would otherwise be ahead by however long drawing it takes.
        const frame_ptr first = queue.front();
        queue.pop_front();
        if (!present(first, first->get_pts(), true)) return false;
        anchor(first->get_pts());
    }
    // A clock that gives no time yet is asked to start again on each call, until it answers.
    if (clock && !clock->clock_time(now)) clock->start_clock();
    return true;
}

bool screen_store::present(const frame_ptr& frame, double at, bool starts_clock) {
    // The device's clock when the picture's turn came, next to the clock it
    // came by; for the picture the clock starts from, when the clock starts.
    double device = 0.0;
    // Read before the picture is drawn, since drawing takes time that would otherwise show up in
    // the logged value.
    bool has_device = !starts_clock && log && clock && clock->device_time(device);
    int sar_numerator = 1, sar_denominator = 1;
    frame->get_sar(sar_numerator, sar_denominator);
    if (!window.show(frame->get_image(), sar_numerator, sar_denominator)) return false;
    ++shown;
    showing_picture = true;
    shown_pts = frame->get_pts();
    shown_until = shown_pts + period_of(frame);
    if (starts_clock) has_device = log && clock && clock->device_time(device);
    log_frame("shown", frame, at, has_device ? &device : nullptr);
    return true;
}

bool screen_store::show_due() {
    window.handle_events(events);
    // Closing is looked for before old events are trimmed, so a close event that is trimmed away
    // has still set closed.
    for (const window_event& event : events)
        if (event.kind == window_event::close) closed = true;
    while (events.size() > EVENTS_KEPT) events.pop_front();
    double now = 0.0;
    if (closed || !presentation_time(now)) return true;
    while (!queue.empty()) {
        const frame_ptr head = queue.front();
        if (now < head->get_pts()) break;
        queue.pop_front();
        // At time 0.10 with pictures at 0.00, 0.04, 0.08 and 0.12, the first two are dropped, 0.08
        // is shown and 0.12 stays queued.
        const bool next_due = !queue.empty() && now >= queue.front()->get_pts();
        if (next_due) {
            ++dropped;
            double device = 0.0;
            log_frame("dropped", head, now, log && clock && clock->device_time(device) ? &device : nullptr);
            continue;
        }
        if (!present(head, now, false)) return false;
    }
    return true;
}

void screen_store::wait_step() {
    double wait = 0.005;
    double now = 0.0;
    // A picture due in 2 ms gives a sleep of 2 ms and one due in 40 ms a sleep of 5 ms, so events
    // are still handled in between. The lower bound of 1 ms keeps an overdue picture from making
    // the loop spin.
    if (!paused && !queue.empty() && presentation_time(now)) wait = std::clamp(queue.front()->get_pts() - now, 0.001, 0.005);
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

void screen_store::log_frame(const char* what, const frame_ptr& frame, double at, const double* device) {
    if (!log) return;
    std::fprintf(log, "%s %d pts %.6f clock %.6f device %s centre %s\n", what, frame->get_position(), frame->get_pts(),
                 at, device ? std::to_string(*device).c_str() : "-", centre_pixel(frame->get_image()).c_str());
    std::fflush(log);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
