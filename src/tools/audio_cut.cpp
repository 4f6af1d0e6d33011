#include "audio_cut.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vesk {
namespace corvane {
namespace tool {

namespace cv = vesk::corvane::cv;

cv::frame_ptr cut_audio(const cv::frame_ptr& frame, std::optional<double> from, std::optional<double> to) {
    // Asked of every frame a copy passes on, most often with nothing to cut.
    if (!from && !to) return frame;
    const cv::audio_ptr audio = frame->get_audio();
    cv::sample_type type = cv::sample_type::pcm16;
    if (!audio || !cv::sample_type_of(*audio, type) || audio->frequency() <= 0) return frame;
    const long long rate = audio->frequency();
    // Inputs place a frame's block at floor(pts x rate); the slack keeps
    // k / fps x rate from falling just short of a whole sample.
    const long long first = static_cast<long long>(std::floor(frame->get_pts() * rate + 1e-6));
    const long long count = audio->samples();
    long long keep_from = 0, keep_to = count;
    if (from) keep_from = std::max(keep_from, std::llround(*from * rate) - first);
    if (to) keep_to = std::min(keep_to, std::llround(*to * rate) - first);
    if (keep_from == 0 && keep_to == count) return frame;
    if (keep_to <= keep_from) return {};
    const int channels = audio->channels();
    const long long frame_bytes = static_cast<long long>(channels) * cv::sample_width(type);
    const cv::audio_ptr block = cv::make_block(type, audio->frequency(), channels, static_cast<int>(keep_to - keep_from),
                                               cv::significant_bits_of(*audio));
    const std::size_t bytes = static_cast<std::size_t>((keep_to - keep_from) * frame_bytes);
    if (audio->size() < keep_to * frame_bytes) return frame;
    // A pool that gave nothing must not pass for a cut.
    if (static_cast<std::size_t>(block->size()) != bytes) throw std::bad_alloc();
    std::memcpy(block->data(), audio->data() + keep_from * frame_bytes, bytes);
    cv::frame_ptr cut(new cv::frame_type(*frame));
    cut->set_audio(block);
    // A picture keeps its frame's time; sound alone is timed by its samples.
    if (!frame->get_image()) {
        cut->set_pts(static_cast<double>(first + keep_from) / static_cast<double>(rate));
        cut->set_duration(static_cast<double>(keep_to - keep_from) / static_cast<double>(rate));
    }
    return cut;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
