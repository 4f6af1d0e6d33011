#pragma once
/// @file
/// The format of an audio block: rate, channels, sample frames, the name of
/// the sample layout ("pcm16", "pcm32", "float32") and, through Storage, the bytes.
#include "tessane/default_storage.hpp"

#include <climits>
#include <cstdint>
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
    std::wstring sample_format;  ///< layout of the bytes: L"pcm16", L"pcm32", L"float32"

protected:
    /// samples × channels × width bytes; a count that is negative or does not
    /// fit a signed 32-bit size is refused as 0 rather than wrapped.
    int interleaved_bytes(int width) const {
        const std::int64_t bytes = std::int64_t{samples} * channels * width;
        if (samples < 0 || channels < 0 || bytes > INT_MAX) return 0;
        return static_cast<int>(bytes);
    }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
