/*
 * Copies interleaved 16-bit samples into blocks and wraps each in a frame of its own, for one
 * block or a whole signal cut in order.
 */
#include "audio_frames.hpp"

#include <algorithm>
#include <cstring>

namespace openal_test {

using namespace vesk::corvane::cv;

frame_ptr audio_frame(int frequency, int channels, const std::int16_t* values, int samples) {
    pcm16_block typed(frequency, channels, samples);
    // The block's own size sets the length, so values must hold that many bytes.
    if (typed.size() > 0) std::memcpy(typed.data(), values, std::size_t(typed.size()));
    frame_ptr frame(new frame_type);
    frame->set_audio(audio_ptr(new audio_block(typed)));
    return frame;
}

std::vector<frame_ptr> audio_frames(const std::vector<std::int16_t>& signal, int frequency, int channels,
                                    int block_samples) {
    std::vector<frame_ptr> frames;
    const int total = int(signal.size() / std::size_t(channels));
    // block_samples must be positive or first never advances. 1000 sample frames by 480 give 480,
    // 480 and 40.
    for (int first = 0; first < total; first += block_samples) {
        const int samples = std::min(block_samples, total - first);
        frames.push_back(audio_frame(frequency, channels, signal.data() + std::size_t(first) * channels, samples));
    }
    return frames;
}

}  // namespace openal_test
