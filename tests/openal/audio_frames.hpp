#pragma once
// Frames carrying 16-bit audio, made the way inputs make them.
#include "corvane/cv/frame_type.hpp"

#include <cstdint>
#include <vector>

namespace openal_test {

using vesk::corvane::cv::frame_ptr;

// One frame whose block holds samples frames of the interleaved values.
frame_ptr audio_frame(int frequency, int channels, const std::int16_t* values, int samples);

// The signal cut into blocks of block_samples frames (the last may be shorter).
std::vector<frame_ptr> audio_frames(const std::vector<std::int16_t>& signal, int frequency, int channels,
                                    int block_samples);

}  // namespace openal_test
