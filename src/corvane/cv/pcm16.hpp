#pragma once
/// @file
/// The pcm16 layout: interleaved signed 16-bit samples in host byte order,
/// samples × channels × 2 bytes.
#include "corvane/cv/audio_format.hpp"

#include <climits>
#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

template <typename T, typename Storage>
class pcm16 : public audio_format<T, Storage> {
public:
    pcm16(int frequency, int channels, int samples) : audio_format<T, Storage>(frequency, channels, samples, L"pcm16") {
        this->reallocate(allocate_size());
    }

    audio_format<T, Storage>* clone() const override {
        return new pcm16(this->frequency, this->channels, this->samples);
    }

    /// samples × channels × 2; a count that is negative or does not fit a
    /// signed 32-bit size is refused as 0 rather than wrapped.
    int allocate_size() const override {
        const std::int64_t bytes = std::int64_t{this->samples} * this->channels * 2;
        if (this->samples < 0 || this->channels < 0 || bytes > INT_MAX) return 0;
        return static_cast<int>(bytes);
    }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
