#pragma once
/// @file
/// The format of an audio block: rate, channels, sample frames, the name of
/// the sample layout ("pcm16") and, through Storage, the bytes.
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

    /// A new format object like this one with storage of its own (bytes not copied).
    virtual audio_format* clone() const = 0;
    /// Bytes a block of this format needs; 0 when that cannot be represented.
    virtual int allocate_size() const = 0;

    int frequency;               ///< sample frames per second
    int channels;                ///< values per sample frame
    int samples;                 ///< sample frames
    std::wstring sample_format;  ///< layout of the bytes: L"pcm16"
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
