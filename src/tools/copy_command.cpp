// corvane copy INPUT OUTPUT [--start AT] [--duration LENGTH | --to AT]: the
// frames of the input in the range, pushed into the store the output URI
// names. Frames go through as the input made them, pictures and audio alike,
// but for audio cut to the sample where the range is given in seconds, and
// then changed by the transform stage where --size, --crop, --pad, --pixel,
// --fps, --rate or --channels ask (the range is taken first).
#include "audio_cut.hpp"
#include "command_line.hpp"
#include "commands.hpp"
#include "interruption.hpp"
#include "media_range.hpp"
#include "pipe_buffer.hpp"
#include "progress_bar.hpp"
#include "report.hpp"
#include "standard_streams.hpp"
#include "terminal_output.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "corvane/cv/corvane.hpp"
#include "corvane/transform/frame_transform.hpp"
#include "corvane/transform/transformed_input.hpp"


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

namespace cv = vesk::corvane::cv;

struct copy_plan {
    std::string input_uri;
    std::string output_uri;
    std::string start_text = "0";  // as given, for messages
    media_time start;
    std::optional<media_time> length;  // --duration or --frames
    int every = 1;                     // --every: each every-th frame of the range
    std::optional<media_time> end;     // --to
    bool to_terminal = false;
    cv::transform_options transform;  // --size, --crop, --pad, --pixel, --fps, --rate, --channels, --resampler
};

bool carries_media(const cv::frame_ptr& frame) { return frame->get_image() || frame->get_audio(); }

// Why the store refused a frame that carried media. Standard output is the
// tool's own, so a failed write there is the likely reason when it shows one.
std::string refusal(const copy_plan& plan, int position, const cv::frame_ptr& frame, int error_number) {
    if (std::ferror(stdout)) return standard_output_error(error_number);
    return with_reason("'" + plan.output_uri + "' refused frame " + std::to_string(position) + " (" +
                           cv::frame_contents(frame) + ")",
                       cv::last_error());
}

class copy_run {
public:
    explicit copy_run(const copy_plan& plan) : plan_(plan) {}

    exit_status run() {
        std::string error;
        if (reads_a_terminal(plan_.input_uri)) return fail(standard_input_is_a_terminal);
        input_ = cv::open_input(plan_.input_uri);
        if (!input_) return fail(cv::last_error());
        // The tool keeps what the file holds: 24-bit sound stays 24-bit, float
        // stays float, unless the URI asks otherwise. An input without a choice
        // keeps its own. The transform stage changes 16-bit sound only, so
        // with a change asked for the input gives that.
        const bool keeps_depth = !plan_.transform.reshapes_sound();
        if (keeps_depth && !vesk::brevane::parse_uri(plan_.input_uri).parameter("sample"))
            input_->set_sample_format(L"native");
        if (!plan_.transform.changes_nothing()) {
            // Checked against the input before any frame is read.
            cv::transform_options stage;
            std::optional<cv::picture_plan> pictures;
            if (!cv::prepare_input(input_, plan_.transform, stage, pictures))
                return fail(with_reason("cannot change '" + plan_.input_uri + "'", cv::last_error()));
            stage_.reset(new cv::frame_transform(stage, input_->has_video()));
        }
        // Standard input is counted as it comes: the range is cut at its end when that comes.
        streaming_ = !input_->frames_known();
        const long long total = streaming_ ? INT_MAX : std::max(input_->get_frames(), 0);
        const double fps = input_->fps() > 0 ? input_->fps() : 1.0;
        const auto range = resolve_range(plan_.start, plan_.length, plan_.end, total, fps);
        if (!range) return usage_error("--to lies before --start");
        range_ = *range;
        const auto past_the_end = [&](long long frames) {
            return fail("--start " + plan_.start_text + " is past the end of '" + plan_.input_uri + "' (" +
                        std::to_string(frames) + " frames)");
        };
        if (range_.first_frame > 0 && range_.first_frame >= total) return past_the_end(total);
        if (!plan_.to_terminal && output_is_a_terminal(plan_.output_uri))
            return fail("'" + plan_.output_uri + "' would write binary data to a terminal; redirect standard output, "
                        "or add " + to_terminal_switch);
        widen_output_pipe();
        const long long count = (range_.end_frame - range_.first_frame + plan_.every - 1) / plan_.every;
        // Checked before a store is made: it would replace a file being read.
        const std::string overwritten =
            streaming_ ? std::string() : cv::overwritten_input(plan_.input_uri, plan_.output_uri, count);
        if (!overwritten.empty())
            return fail("'" + overwritten + "' is the input itself; copying would destroy it");
        progress_bar progress(count, fps / plan_.every);
        // Checked between frames: the store is dropped without complete, so
        // nothing partial takes the output's place.
        const interruption_watch interruption;
        for (long long done = 0; done < count; ++done) {
            const long long position = range_.first_frame + done * plan_.every;
            // A pipe is read on to the frame (dropping those between), or to its end.
            if (streaming_ && !input_->frames_known() && position >= input_->get_frames())
                input_->seek(static_cast<int>(position), false);
            if (streaming_ && input_->frames_known() && position >= input_->get_frames()) {
                if (done == 0 && range_.first_frame > 0) return past_the_end(input_->get_frames());
                break;
            }
            if (interruption.requested()) return interrupted(progress, done, count);
            if (!copy_frame(static_cast<int>(position), error)) {
                if (interruption.requested()) return interrupted(progress, done, count);
                progress.end_line();
                return fail(error);
            }
            if (!streaming_) progress.update(done + 1);
        }
        progress.end_line();
        if (interruption.requested()) return interrupted(progress, count, count);
        if (stage_) {
            vesk::brevane::clear_refusal();
            const int end = static_cast<int>(streaming_ ? std::min<long long>(range_.end_frame, input_->get_frames()) : range_.end_frame);
            if (!stage_->finish() || !hand_on(end, error)) return fail(error.empty() ? cv::last_error() : error);
        }
        // Without frames there is no sample, yet the output is made and finished all the same.
        if (!store_ && !open_output(cv::frame_ptr(), error)) return fail(error);
        if (!cv::completed(*store_))
            return fail(with_reason("cannot finish '" + plan_.output_uri + "'", cv::last_error()));
        return exit_ok;
    }

private:
    exit_status interrupted(progress_bar& progress, long long done, long long count) {
        progress.end_line();
        store_.reset();
        fail("interrupted at frame " + std::to_string(done) + (streaming_ ? "" : " of " + std::to_string(count)));
        return exit_interrupted;
    }

    bool open_output(const cv::frame_ptr& sample, std::string& error) {
        store_ = cv::open_store(plan_.output_uri, sample);
        if (!store_) {
            error = cv::last_error();
            return false;
        }
        vesk::brevane::clear_refusal();
        // As the ffmpeg command maps them: the input's tags and chapters go
        // along, under those the output's URI sets.
        if (store_->init() && store_->set_tags(copied_tags())) return true;
        error = with_reason("cannot start '" + plan_.output_uri + "'", cv::last_error());
        return false;
    }

    // The input's tags whole; its chapters those of the range, moved to its
    // start (a whole copy keeps them as they are).
    cv::media_tags copied_tags() const {
        cv::media_tags tags = input_->tags();
        if (range_.first_frame == 0 && range_.end_frame >= input_->get_frames() && !range_.cut_from && !range_.cut_to)
            return tags;
        const double fps = input_->fps() > 0 ? input_->fps() : 1.0;
        const double from = range_.cut_from.value_or(static_cast<double>(range_.first_frame) / fps);
        const double to = range_.cut_to.value_or(static_cast<double>(range_.end_frame) / fps);
        std::vector<cv::chapter> kept;
        for (const cv::chapter& each : tags.chapters)
            if (each.end > from && each.start < to)
                kept.push_back({std::max(each.start, from) - from, std::min(each.end, to) - from, each.title});
        tags.chapters = kept;
        return tags;
    }

    bool copy_frame(int position, std::string& error) {
        input_->seek(position, false);
        vesk::brevane::clear_refusal();
        const cv::frame_ptr fetched = input_->fetch();
        if (!fetched) {
            error = with_reason("'" + plan_.input_uri + "' gave no frame " + std::to_string(position), cv::last_error());
            return false;
        }
        // A picture the input could not give is a frame lost, not one to skip.
        if (input_->has_video() && !fetched->get_image()) {
            error = with_reason("'" + plan_.input_uri + "' gave no picture for frame " + std::to_string(position),
                                cv::last_error());
            return false;
        }
        cv::frame_ptr frame = cut_audio(fetched, range_.cut_from, range_.cut_to);
        // Every N-th picture: the sound between them is not theirs to carry.
        if (frame && plan_.every > 1 && frame->get_image()) {
            frame.reset(new cv::frame_type(*frame));
            frame->set_audio(cv::audio_ptr());
        }
        // A frame whose audio lies wholly outside the cut has nothing to give.
        if (!frame) return true;
        if (!stage_) return deliver(frame, position, error);
        vesk::brevane::clear_refusal();
        if (!stage_->push(frame)) {
            error = with_reason("'" + plan_.input_uri + "' frame " + std::to_string(position) + " cannot be changed",
                                cv::last_error());
            return false;
        }
        return hand_on(position, error);
    }

    // The frames the stage has made, into the store.
    bool hand_on(int position, std::string& error) {
        auto& made = stage_->made();
        while (!made.empty()) {
            const cv::frame_ptr frame = made.front();
            made.pop_front();
            if (!deliver(frame, position, error)) return false;
        }
        return true;
    }

    // The first frame, as the sample that fixes the output (store_sample):
    // every stream of the input, one frame at the input's rate, or at the
    // rate of every N-th frame (a stage's frames are not the input's size
    // or rate: they go as they are).
    cv::frame_ptr sample_of(const cv::frame_ptr& frame) const {
        if (stage_ || !frame) return frame;
        const cv::frame_ptr sample = cv::store_sample(frame, *input_);
        if (plan_.every == 1 || !input_->has_video() || !(input_->fps() > 0)) return sample;
        cv::frame_ptr every(new cv::frame_type(*sample));
        every->set_duration(plan_.every / input_->fps());
        return every;
    }

    bool deliver(const cv::frame_ptr& frame, int position, std::string& error) {
        if (!store_ && !open_output(sample_of(frame), error)) return false;
        errno = 0;
        vesk::brevane::clear_refusal();
        const bool taken = store_->push(frame);
        const int error_number = errno;
        // A frame with neither picture nor audio offers a store nothing to take.
        if (taken || !carries_media(frame)) return true;
        error = refusal(plan_, position, frame, error_number);
        return false;
    }

    const copy_plan& plan_;
    media_range range_;
    cv::input_ptr input_;
    cv::store_ptr store_;
    std::unique_ptr<cv::frame_transform> stage_;
    bool streaming_ = false;
};

// The options that change frames on the way; false with error set.
bool transform_options_of(const command_arguments& parsed, cv::transform_options& options, std::string& error) {
    const auto reason = [&](const std::string& option) {
        error = "--" + option + ": " + vesk::brevane::last_refusal();
        return false;
    };
    const auto whole = [&](const char* name, int low, int high, int& into) {
        const auto text = parsed.option(name);
        if (!text) return true;
        const auto value = parse_count(*text);
        if (!value || *value < low || *value > high) {
            error = std::string("--") + name + " takes a whole number " + std::to_string(low) + " .. " +
                    std::to_string(high) + ", not '" + *text + "'";
            return false;
        }
        into = *value;
        return true;
    };
    if (const auto text = parsed.option("size"))
        if (!cv::parse_size(*text, options.width, options.height)) return reason("size");
    if (const auto text = parsed.option("crop")) {
        cv::picture_rectangle window;
        if (!cv::parse_rectangle(*text, window)) return reason("crop");
        options.crop = window;
    }
    if (const auto text = parsed.option("pad")) {
        cv::picture_rectangle canvas;
        if (!cv::parse_rectangle(*text, canvas)) return reason("pad");
        options.pad = canvas;
    }
    if (const auto text = parsed.option("pixel")) options.pixel_format = vesk::brevane::to_wstring(*text);
    if (const auto text = parsed.option("fps"))
        if (!cv::parse_frame_rate(*text, options.fps_numerator, options.fps_denominator)) return reason("fps");
    if (!whole("rate", 1, cv::highest_rate, options.rate) || !whole("channels", 1, cv::most_channels, options.channels))
        return false;
    if (const auto text = parsed.option("resampler")) options.resampler = *text;
    if (const auto text = parsed.option("sample")) options.sample_format = vesk::brevane::to_wstring(*text);
    vesk::brevane::clear_refusal();
    if (!cv::check_options(options)) {
        error = vesk::brevane::last_refusal();
        return false;
    }
    return true;
}

}  // namespace

exit_status copy_command(const words& arguments) {
    std::string error;
    const auto parsed = parse_arguments(
        arguments,
        {{"start", true}, {"duration", true}, {"to", true}, {"frames", true}, {"to-terminal", false}, {"every", true}, {"size", true},
         {"crop", true}, {"pad", true}, {"pixel", true}, {"fps", true}, {"rate", true}, {"channels", true},
         {"resampler", true}, {"sample", true}},
        error);
    if (!parsed) return usage_error(error);
    if (parsed->positional.size() != 2) return usage_error("copy needs INPUT and OUTPUT");
    copy_plan plan;
    plan.input_uri = uri_of_argument(parsed->positional[0]);
    plan.output_uri = uri_of_argument(parsed->positional[1]);
    plan.to_terminal = parsed->has("to-terminal");
    if (!transform_options_of(*parsed, plan.transform, error)) return usage_error(error);
    const int ends = parsed->has("duration") + parsed->has("to") + parsed->has("frames");
    if (ends > 1) return usage_error("give one of --duration, --to and --frames");
    const auto time_option = [&](const char* name, std::optional<media_time>& into) -> bool {
        const auto text = parsed->option(name);
        if (!text) return true;
        into = parse_media_time(*text);
        if (!into) error = std::string("--") + name + " takes seconds (30, 1.5 or 1.5s), [hh:]mm:ss[.ms] or frames (250f), not '" + *text + "'";
        return static_cast<bool>(into);
    };
    std::optional<media_time> start;
    if (!time_option("start", start) || !time_option("duration", plan.length) || !time_option("to", plan.end))
        return usage_error(error);
    if (start) {
        plan.start = *start;
        plan.start_text = *parsed->option("start");
    }
    if (const auto frames = parsed->option("frames")) {
        const auto value = parse_count(*frames);
        if (!value) return usage_error("--frames takes a count 0 or more, not '" + *frames + "'");
        plan.length = media_time{true, *value, 0.0};
    }
    if (const auto every = parsed->option("every")) {
        const auto value = parse_count(*every);
        if (!value || *value < 1 || *value > 1000000) return usage_error("--every takes a count 1 .. 1000000, not '" + *every + "'");
        plan.every = *value;
    }
    return copy_run(plan).run();
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
