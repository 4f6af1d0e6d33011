// libFuzzer target for the ffmpeg input: any bytes, written to a file and
// opened as the module opens movies (demuxer, packet scan, frame table,
// decoders), then read in order, at the end, in the middle and back at the
// start, so that seeking, converting and the sound's tiling all meet the
// damage. Pictures past a million pixels are not decoded, to keep runs short.
#include "brevane/refusal.hpp"
#include "corvane/cv/audio.hpp"
#include "ffmpeg_input.hpp"
#include "../fuzz_input_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cv = vesk::corvane::cv;

namespace {

// A broken promise of the input is a finding, like a crash.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

const std::string& scratch_file() { return fuzz_support::input_file(""); }

void check_frame(cv::input_type& input, int k) {
    input.seek(k, false);
    const cv::frame_ptr frame = input.fetch();
    require(frame && frame->get_position() == k);
    if (const auto picture = frame->get_image()) {
        require(picture->width() >= 1 && picture->height() >= 1);
        require(static_cast<std::int64_t>(picture->pitch()) * picture->height() <= picture->size());
    }
    if (const auto audio = frame->get_audio()) {
        require(audio->channels() >= 1 && audio->frequency() >= 1 && audio->samples() >= 0);
        require(audio->size() == audio->samples() * audio->channels() * 2);
    }
    require(frame->get_duration() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::write_input_file(scratch_file(), data, size);
    vesk::brevane::clear_refusal();
    const cv::input_ptr input = cv::ffmpeg_input::open(vesk::brevane::to_wstring(scratch_file() + "?threads=1"));
    if (!input) {
        require(!vesk::brevane::last_refusal().empty());
        return 0;
    }
    const int frames = input->get_frames();
    require(frames >= 1);
    require(input->has_video() || input->has_audio());
    if (std::int64_t{input->get_width()} * input->get_height() > (1 << 20)) return 0;
    for (int k = 0; k < std::min(frames, 6); ++k) check_frame(*input, k);
    check_frame(*input, frames - 1);
    check_frame(*input, frames / 2);
    check_frame(*input, 0);
    return 0;
}
