// corvane copy INPUT OUTPUT [--start FRAME] [--frames N]: every frame of the
// input, from the start frame on, pushed into the store the output URI names.
// Frames go through as the input made them, pictures and audio alike.
#include "command_line.hpp"
#include "commands.hpp"
#include "interruption.hpp"
#include "pipe_buffer.hpp"
#include "progress_bar.hpp"
#include "report.hpp"
#include "terminal_output.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "corvane/cv/corvane.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

namespace cv = vesk::corvane::cv;

struct copy_plan {
    std::string input_uri;
    std::string output_uri;
    int start = 0;
    int frames = -1;  // -1: to the end
    bool to_terminal = false;
};

// True when both URIs name one existing file (a query such as "?fps=50" is
// not part of the name): its store would empty the file before it is read.
bool same_file(const std::string& input_uri, const std::string& output_uri) {
    const auto input_target = vesk::brevane::parse_uri(input_uri), output_target = vesk::brevane::parse_uri(output_uri);
    if (!input_target.names_file() || !output_target.names_file()) return false;
    struct stat input {}, output {};
    return stat(input_target.path.c_str(), &input) == 0 && stat(output_target.path.c_str(), &output) == 0 &&
           input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

bool carries_media(const cv::frame_ptr& frame) { return frame->get_image() || frame->get_audio(); }

std::string what_it_carries(const cv::frame_ptr& frame) {
    const auto picture = frame->get_image();
    const bool audio = static_cast<bool>(frame->get_audio());
    std::string text;
    if (picture) text = "a " + std::to_string(picture->width()) + "x" + std::to_string(picture->height()) + " picture";
    if (audio) text += std::string(text.empty() ? "" : " and ") + "audio";
    return text;
}

// Why the store refused a frame that carried media. Standard output is the
// tool's own, so a failed write there is the likely reason when it shows one.
std::string refusal(const copy_plan& plan, int position, const cv::frame_ptr& frame, int error_number) {
    if (std::ferror(stdout)) return standard_output_error(error_number);
    return with_reason("'" + plan.output_uri + "' refused frame " + std::to_string(position) + " (" +
                           what_it_carries(frame) + ")",
                       cv::last_error());
}

class copy_run {
public:
    explicit copy_run(const copy_plan& plan) : plan_(plan) {}

    exit_status run() {
        std::string error;
        if (same_file(plan_.input_uri, plan_.output_uri))
            return fail("'" + plan_.output_uri + "' is the input itself; copying would destroy it");
        input_ = cv::create_input(plan_.input_uri);
        if (!input_) return fail(cv::last_error());
        const int total = input_->get_frames();
        if (plan_.start > 0 && plan_.start >= total)
            return fail("--start " + std::to_string(plan_.start) + " is past the end of '" + plan_.input_uri +
                        "' (" + std::to_string(std::max(total, 0)) + " frames)");
        const int available = std::max(total - plan_.start, 0);
        const int count = plan_.frames < 0 ? available : std::min(plan_.frames, available);
        if (!plan_.to_terminal && output_is_a_terminal(plan_.output_uri))
            return fail("'" + plan_.output_uri + "' would write binary data to a terminal; redirect standard output, "
                        "or add " + to_terminal_switch);
        widen_output_pipe();
        progress_bar progress(count);
        // Checked between frames: the store is dropped without complete, so
        // nothing partial takes the output's place.
        const interruption_watch interruption;
        for (int done = 0; done < count; ++done) {
            if (interruption.requested()) return interrupted(progress, done, count);
            if (!copy_frame(plan_.start + done, error)) {
                if (interruption.requested()) return interrupted(progress, done, count);
                progress.end_line();
                return fail(error);
            }
            progress.update(done + 1);
        }
        progress.end_line();
        if (interruption.requested()) return interrupted(progress, count, count);
        // Without frames there is no sample, yet the output is made and finished all the same.
        if (!store_ && !open_output(cv::frame_ptr(), error)) return fail(error);
        // complete answers nothing; a store that cannot finish says why.
        vesk::brevane::clear_refusal();
        store_->complete();
        if (!cv::last_error().empty()) return fail(with_reason("cannot finish '" + plan_.output_uri + "'", cv::last_error()));
        return exit_ok;
    }

private:
    exit_status interrupted(progress_bar& progress, int done, int count) {
        progress.end_line();
        store_.reset();
        fail("interrupted at frame " + std::to_string(done) + " of " + std::to_string(count));
        return exit_interrupted;
    }

    bool open_output(const cv::frame_ptr& sample, std::string& error) {
        store_ = cv::create_store(plan_.output_uri, sample);
        if (!store_) {
            error = cv::last_error();
            return false;
        }
        vesk::brevane::clear_refusal();
        if (store_->init()) return true;
        error = with_reason("cannot start '" + plan_.output_uri + "'", cv::last_error());
        return false;
    }

    bool copy_frame(int position, std::string& error) {
        input_->seek(position, false);
        vesk::brevane::clear_refusal();
        const cv::frame_ptr frame = input_->fetch();
        if (!frame) {
            error = with_reason("'" + plan_.input_uri + "' gave no frame " + std::to_string(position), cv::last_error());
            return false;
        }
        if (!store_ && !open_output(frame, error)) return false;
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
    cv::input_ptr input_;
    cv::store_ptr store_;
};

}  // namespace

exit_status copy_command(const words& arguments) {
    std::string error;
    // The one switch of copy; the parser knows value options only.
    words rest;
    bool to_terminal = false;
    for (const std::string& word : arguments) {
        if (word == to_terminal_switch) {
            to_terminal = true;
            continue;
        }
        rest.push_back(word);
    }
    const auto parsed = parse_arguments(rest, {"start", "frames"}, error);
    if (!parsed) return usage_error(error);
    if (parsed->positional.size() != 2) return usage_error("copy needs INPUT and OUTPUT");
    copy_plan plan;
    plan.input_uri = parsed->positional[0];
    plan.output_uri = parsed->positional[1];
    plan.to_terminal = to_terminal;
    if (const auto start = parsed->option("start")) {
        const auto value = parse_count(*start);
        if (!value) return usage_error("--start takes a frame number 0 or more, not '" + *start + "'");
        plan.start = *value;
    }
    if (const auto frames = parsed->option("frames")) {
        const auto value = parse_count(*frames);
        if (!value) return usage_error("--frames takes a count 0 or more, not '" + *frames + "'");
        plan.frames = *value;
    }
    return copy_run(plan).run();
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
