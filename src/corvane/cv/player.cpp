/*
 * Plays one input by handing its frames one after another to a sound store and a window store, on
 * the caller's thread. play() builds a play_run, whose run() opens the input and the stores, ties
 * the window to the sound's clock and enters play_frames(). That loop drains the window's events
 * before it fetches and pushes a frame; the position of the next frame goes by reference to the
 * key handling, so that a seek can move it. A failure leaves its reason in the recorded refusal.
 */
#include "corvane/cv/player.hpp"

#include "brevane/refusal.hpp"
#include "corvane/cv/factories.hpp"
#include "corvane/cv/picture_window.hpp"
#include "corvane/cv/playback_clock.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// A query value with everything but letters, digits and -._~ percent-encoded.
std::string query_value(const std::string& text) {
    std::string encoded;
    // Taken as unsigned char because std::isalnum is undefined for the negative values a signed
    // char gives above 127.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            encoded += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing null: a space becomes %20.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

std::string screen_uri(const std::string& uri, const play_options& options) {
    std::string screen = "screen:?title=" + query_value(options.title.empty() ? uri : options.title);
    // One side alone is ignored; the size is passed on only when both are positive.
    if (options.width > 0 && options.height > 0)
        screen += "&size=" + std::to_string(options.width) + "x" + std::to_string(options.height);
    if (!options.log_path.empty()) screen += "&log=" + query_value(options.log_path);
    return screen;
}

bool refuse_with(const std::string& what, const std::string& reason) {
    return brevane::refuse(reason.empty() ? what : what + ": " + reason);
}

class play_run {
public:
    play_run(const std::string& uri, const play_options& options, const play_progress& progress)
        : uri_(uri), options_(options), progress_(progress) {}

    play_outcome run() {
        input_ = create_input(uri_);
        if (!input_) return play_outcome::failed;
        // A negative count becomes 0, so the loop in play_frames() ends before it fetches
        // anything.
        frames_ = std::max(input_->get_frames(), 0);
        // Keeps the rate above zero, since now_playing() divides by it.
        fps_ = input_->fps() > 0 ? input_->fps() : 25.0;
        const bool pictures = options_.pictures && input_->has_video();
        const bool sound = options_.sound && input_->has_audio();
        if (!pictures && !sound) {
            refuse_with("'" + uri_ + "' has nothing to play",
                        input_->has_video() || input_->has_audio() ? "its sound is left out and it has no pictures"
                                                                   : "it has neither pictures nor sound");
            return play_outcome::failed;
        }
        // Of 100 frames, a start at 99 plays one frame and a start at 100 is refused. A start at 0
        // passes even when the input has no frames.
        if (options_.start_frame > 0 && options_.start_frame >= frames_) {
            brevane::set_refusal("the start is past the end of '" + uri_ + "' (" + std::to_string(frames_) +
                                 " frames)");
            return play_outcome::failed;
        }
        if (sound && !open_store("openal:", "cannot play the sound", audio_)) return play_outcome::failed;
        if (pictures && !open_store(screen_uri(uri_, options_), "cannot open the window", screen_))
            return play_outcome::failed;
        // A cast of a null pointer gives null, so clock_ stays null without sound and window_
        // without pictures.
        clock_ = dynamic_cast<playback_clock*>(audio_.get());
        window_ = dynamic_cast<picture_window*>(screen_.get());
        if (screen_ && !window_) return fail("the screen store shows no window");
        if (window_) window_->follow_clock(clock_);
        const play_outcome outcome = play_frames();
        // The clock belongs to audio_, which goes away with this object, so the window lets go of
        // it first.
        if (window_) window_->follow_clock(nullptr);
        return outcome;
    }

private:
    play_outcome fail(const std::string& reason) {
        brevane::set_refusal(reason);
        return play_outcome::failed;
    }

    bool open_store(const std::string& uri, const std::string& what, store_ptr& store) {
        store = create_store(uri, frame_ptr());
        if (!store) return refuse_with(what, last_error());
        // Cleared between the two steps so that a reason read after init() is not one left over
        // from the creation.
        brevane::clear_refusal();
        if (store->init()) return true;
        return refuse_with(what, last_error());
    }

    play_outcome play_frames() {
        long long position = options_.start_frame;
        while (position < frames_) {
            window_event event;
            // Paused, the wait paces the loop instead of spinning. A seek made here is clamped to
            // an existing frame, so position needs no second check before play_frame().
            while (window_ && window_->wait_event(event, paused_ ? 20 : 0)) {
                if (!handle(event, position)) return play_outcome::quit;
            }
            // Only handle() sets paused_, so this branch is reached only with a window to wait on.
            if (paused_) {
                if (progress_ && !progress_(position, frames_, fps_)) return play_outcome::interrupted;
                continue;
            }
            if (!play_frame(static_cast<int>(position))) return closed_ ? play_outcome::quit : play_outcome::failed;
            // Moved on before the report: progress hears 1 after frame 0, and frames_ after the
            // last one.
            ++position;
            if (progress_ && !progress_(position, frames_, fps_)) return play_outcome::interrupted;
        }
        if (window_) {
            window_->pause(false);
            screen_->complete();
            if (closed_) return play_outcome::quit;
        }
        if (audio_) {
            if (clock_) clock_->pause_clock(false);
            // The result of complete() is not looked at here; a failure shows only as a recorded
            // reason, so an older one must be gone before the call.
            brevane::clear_refusal();
            audio_->complete();
            if (!last_error().empty()) return fail(last_error());
        }
        return play_outcome::finished;
    }

    bool play_frame(int position) {
        // Every frame is sought by number, so a jump of position needs no other handling on the
        // input's side.
        input_->seek(position, false);
        brevane::clear_refusal();
        const frame_ptr frame = input_->fetch();
        if (!frame) {
            refuse_with("'" + uri_ + "' gave no frame " + std::to_string(position), last_error());
            return false;
        }
        if (audio_ && frame->get_audio()) {
            brevane::clear_refusal();
            if (!audio_->push(frame))
                return refuse_with("the sound of frame " + std::to_string(position) + " does not play", last_error());
        }
        if (screen_ && frame->get_image()) {
            brevane::clear_refusal();
            if (!screen_->push(frame)) {
                // Closing is told from other failures by this exact text, which must stay equal to
                // what the screen store records.
                closed_ = last_error() == "the window was closed";
                return closed_ || refuse_with("frame " + std::to_string(position) + " does not show", last_error());
            }
        }
        return true;
    }

    // Acts on a key or the window's closing; false when the play ends.
    bool handle(const window_event& event, long long& position) {
        if (event.kind == window_event::close) {
            closed_ = true;
            return false;
        }
        const std::string& key = event.key_name;
        // closed_ stays false here, but play_frames() answers quit for any false result.
        if (key == "q" || key == "escape") return false;
        if (key == "space") {
            paused_ = !paused_;
            if (clock_) clock_->pause_clock(paused_);
            // Needs no null check, as events come only from window_.
            window_->pause(paused_);
        } else if (key == "f") {
            window_->toggle_fullscreen();
        } else if (key == "left" || key == "right" || key == "up" || key == "down") {
            const double step = key == "left" ? -5 : key == "right" ? 5 : key == "up" ? 60 : -60;
            seek(now_playing(position) + step, position);
        }
        return true;
    }

    // The media time of what the user sees (or hears, without pictures).
    double now_playing(long long next_position) {
        // Frames handed over may still be queued, so position is the last resort: with 50 as the
        // next frame at 25 frames per second it gives 2.0 s.
        double seconds = 0.0;
        if (window_ && window_->showing(seconds)) return seconds;
        if (clock_ && clock_->clock_time(seconds)) return seconds;
        return double(next_position) / fps_;
    }

    void seek(double seconds, long long& position) {
        const long long last = std::max<long long>(frames_ - 1, 0);
        // The small addend keeps a product just under a whole number from losing a frame: 0.29 s
        // at 100 frames per second computes as 28.999999999999996 and must give 29. At 25 frames
        // per second, 5 s back from 2 s gives -75, clamped to 0.
        const long long target = std::clamp<long long>(static_cast<long long>(std::floor(seconds * fps_ + 1e-6)), 0, last);
        if (audio_) audio_->flush();
        // run() refuses a screen store without a window, so screen_ implies window_.
        if (screen_) {
            screen_->flush();
            window_->pause(false);
            window_->log_line("seek " + std::to_string(target));
        }
        paused_ = false;
        position = target;
    }

    // These three refer to the arguments of play(), which outlive the temporary play_run made
    // there.
    const std::string& uri_;
    const play_options& options_;
    const play_progress& progress_;
    input_ptr input_;
    long long frames_ = 0;
    double fps_ = 25.0;
    store_ptr audio_;
    store_ptr screen_;
    // Views into audio_ and screen_, not owned; valid only as long as those stores are held.
    playback_clock* clock_ = nullptr;
    picture_window* window_ = nullptr;
    bool paused_ = false;
    bool closed_ = false;
};

}  // namespace

play_outcome play(const std::string& uri, const play_options& options, const play_progress& progress) {
    // Drops a reason left by earlier work, so that it is not taken for one of this play.
    brevane::clear_refusal();
    return play_run(uri, options, progress).run();
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
