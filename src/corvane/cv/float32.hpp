#pragma once
/// @file
/// The float32 layout: interleaved 32-bit IEEE floats in host byte order,
/// samples × channels × 4 bytes, full scale at ±1.0. Values past full scale,
/// NaN and infinity are kept as they are; conversion to integers clips them
/// (sample_conversion.hpp).
#include "corvane/cv/audio_format.hpp"

namespace vesk {
namespace corvane {
namespace cv {

template <typename T, typename Storage>
class float32 : public audio_format<T, Storage> {
public:
    float32(int frequency, int channels, int samples) : audio_format<T, Storage>(frequency, channels, samples, L"float32") {
        this->reallocate(allocate_size());
    }

    float32* clone() const override { return new float32(this->frequency, this->channels, this->samples); }

    /// samples × channels × 4, or 0 when that does not fit a signed 32-bit size.
    int allocate_size() const override { return this->interleaved_bytes(4); }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
