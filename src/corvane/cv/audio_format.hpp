#pragma once
// The format of an audio block: rate, channels, sample frames, and the bytes.
#include "tessane/default_storage.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

template <typename T, typename Storage>
class audio_format : public Storage {
public:
    audio_format(int frequency, int channels, int samples, std::wstring sample_format)
        : frequency(frequency), channels(channels), samples(samples), sample_format(std::move(sample_format)) {}
    ~audio_format() override = default;

    // A new format object like this one with storage of its own (bytes not copied).
    virtual audio_format* clone() const = 0;
    // Bytes a block of this format needs; 0 when that cannot be represented.
    virtual int allocate_size() const = 0;

    int frequency;
    int channels;
    int samples;
    std::wstring sample_format;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
