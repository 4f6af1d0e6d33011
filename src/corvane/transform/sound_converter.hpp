#pragma once
// Interleaved 16-bit sound to another channel count and rate, as a stream:
// mixed through channel_mix.hpp (before resampling when channels go, after
// when they come), resampled by libswresample with its defaults, so that the
// samples equal `ffmpeg -ar R`'s sample for sample, or with ?resampler=soxr.
// The result does not depend on how the input is cut into pieces.
#include <cstdint>
#include <string>
#include <vector>

struct SwrContext;

namespace vesk {
namespace corvane {
namespace cv {

class sound_converter {
public:
    sound_converter() = default;
    ~sound_converter();
    sound_converter(const sound_converter&) = delete;
    sound_converter& operator=(const sound_converter&) = delete;

    // False with the reason recorded when libswresample cannot be set up.
    bool open(int in_rate, int in_channels, int out_rate, int out_channels, const std::string& resampler);
    bool resamples() const { return resampler_ != nullptr; }
    // Appends the sound of samples frames at in to out; false with the reason recorded.
    bool convert(const std::int16_t* in, int samples, std::vector<std::int16_t>& out);
    // Appends what the resampler still holds, at the end of the stream.
    bool drain(std::vector<std::int16_t>& out);

private:
    bool resample(const std::int16_t* in, int samples, std::vector<std::int16_t>& out);

    SwrContext* resampler_ = nullptr;
    int in_channels_ = 0, out_channels_ = 0, resampled_channels_ = 0;
    std::vector<std::int16_t> mixed_, resampled_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
