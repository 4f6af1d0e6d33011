#pragma once
/// @file
/// The pcm16 layout: interleaved signed 16-bit samples in host byte order,
/// samples × channels × 2 bytes.
#include "corvane/cv/audio_format.hpp"

namespace vesk {
namespace corvane {
namespace cv {

template <typename T, typename Storage>
class pcm16 : public audio_format<T, Storage> {
public:
    pcm16(int frequency, int channels, int samples) : audio_format<T, Storage>(frequency, channels, samples, L"pcm16") {
        this->reallocate(allocate_size());
    }

    pcm16* clone() const override {
        return new pcm16(this->frequency, this->channels, this->samples);
    }

    /// samples × channels × 2; a count that is negative or does not fit a
    /// signed 32-bit size is refused as 0 rather than wrapped.
    int allocate_size() const override { return this->interleaved_bytes(2); }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
