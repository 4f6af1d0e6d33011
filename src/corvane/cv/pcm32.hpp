#pragma once
/// @file
/// The pcm32 layout: interleaved signed 32-bit samples in host byte order,
/// samples × channels × 4 bytes, full scale at ±2^31. Sound of fewer bits
/// (24-bit files, 20-bit ALAC) is carried in the high bits, as libsndfile and
/// FFmpeg deliver it: a 24-bit sample s is the value s × 256, and
/// `significant_bits` says 24.
#include "corvane/cv/audio_format.hpp"

namespace vesk {
namespace corvane {
namespace cv {

template <typename T, typename Storage>
class pcm32 : public audio_format<T, Storage> {
public:
    /// significant_bits outside 1..32 is taken as 32.
    pcm32(int frequency, int channels, int samples, int significant_bits = 32)
        : audio_format<T, Storage>(frequency, channels, samples, L"pcm32"),
          significant_bits(significant_bits >= 1 && significant_bits <= 32 ? significant_bits : 32) {
        this->reallocate(allocate_size());
    }

    pcm32* clone() const override {
        return new pcm32(this->frequency, this->channels, this->samples, significant_bits);
    }

    /// samples × channels × 4, or 0 when that does not fit a signed 32-bit size.
    int allocate_size() const override { return this->interleaved_bytes(4); }

    /// How many high bits of each value carry the sound (24 for a 24-bit
    /// file); the others are 0 in what the inputs deliver. Stores write files
    /// of that depth.
    int significant_bits;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
