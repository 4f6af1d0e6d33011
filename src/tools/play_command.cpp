// corvane play URI [--start AT] [--no-sound] [--size WxH] [--log FILE]: the
// input's pictures in a window and its sound on the audio device, in step.
#include "command_line.hpp"
#include "commands.hpp"
#include "interruption.hpp"
#include "media_range.hpp"
#include "progress_bar.hpp"
#include "report.hpp"
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane.hpp"

#include <algorithm>
#include <memory>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

namespace cv = vesk::corvane::cv;

// "640x360" into width and height, each 1 .. 16384.
bool parse_size(const std::string& text, cv::play_options& options) {
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos) return false;
    const auto width = parse_count(text.substr(0, cross)), height = parse_count(text.substr(cross + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > 16384 || *height > 16384) return false;
    // Written only after both numbers have passed, so a refused size leaves options untouched; the
    // 16384 limit also keeps the casts within int.
    options.width = static_cast<int>(*width);
    options.height = static_cast<int>(*height);
    return true;
}

}  // namespace

// Checks the arguments first, opens the input early only when a start was given, then hands over
// to cv::play and maps its outcome to an exit status.
exit_status play_command(const words& arguments) {
    std::string error;
    const auto parsed = parse_arguments(
        arguments, {{"start", true}, {"no-sound", false}, {"size", true}, {"log", true}}, error);
    if (!parsed) return usage_error(error);
    if (parsed->positional.size() != 1) return usage_error("play needs one URI");
    const std::string uri = parsed->positional[0];
    cv::play_options options;
    options.sound = !parsed->has("no-sound");
    if (const auto size = parsed->option("size"); size && !parse_size(*size, options))
        return usage_error("--size takes WIDTHxHEIGHT (640x360), each 1..16384, not '" + *size + "'");
    if (const auto log = parsed->option("log")) options.log_path = *log;
    std::optional<media_time> start;
    if (const auto text = parsed->option("start")) {
        start = parse_media_time(*text);
        if (!start)
            return usage_error("--start takes seconds (30, 1.5 or 1.5s), [hh:]mm:ss[.ms] or frames (250f), not '" + *text + "'");
    }
    // The start in frames needs the input's rate: a first look at it.
    if (start) {
        // This input serves only the look at rate and length; it goes out of scope before cv::play
        // gets the URI.
        const cv::input_ptr input = cv::open_input(uri);
        if (!input) return fail(cv::last_error());
        // A rate of 1.0 stands in when the input reports none, so frame_in never gets zero or
        // less.
        const double fps = input->fps() > 0 ? input->fps() : 1.0;
        // Limited to the largest int before the cast narrows it.
        options.start_frame = static_cast<int>(std::min<long long>(start->frame_in(fps), 2147483647LL));
        // With 250 frames, 249 is accepted and 250 refused. Frame 0 passes whatever the length,
        // even when the input reports no frames.
        if (options.start_frame > 0 && options.start_frame >= input->get_frames())
            return fail("--start " + *parsed->option("start") + " is past the end of '" + uri + "' (" +
                        std::to_string(std::max(input->get_frames(), 0)) + " frames)");
    }
    // Declared before the call because the callback below asks it each time it runs.
    const interruption_watch interruption;
    std::unique_ptr<progress_bar> progress;
    long long last_frame = 0, total = 0;
    const cv::play_outcome outcome =
        cv::play(uri, options, [&](long long frame, long long frames, double fps) {
            // The length and rate arrive with the first callback, so the bar is made there, and
            // its clock leaves out the time spent opening.
            if (!progress) progress.reset(new progress_bar(frames, fps));
            last_frame = frame;
            total = frames;
            progress->update(frame);
            return !interruption.requested();
        });
    // Ends the bar's line first, so that a message from fail starts on a line of its own.
    if (progress) progress->end_line();
    switch (outcome) {
    case cv::play_outcome::finished:
    case cv::play_outcome::quit: return exit_ok;
    case cv::play_outcome::interrupted:
        // Called for its message only; the status it returns gives way to exit_interrupted.
        fail("interrupted at frame " + std::to_string(last_frame) + " of " + std::to_string(total));
        return exit_interrupted;
    case cv::play_outcome::failed: break;
    }
    return fail(cv::last_error());
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
