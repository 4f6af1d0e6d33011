#pragma once
// Reads back what OpenAL Soft's wave-writer backend wrote: 16-bit or 32-bit
// float PCM, plain or extensible format, any channel count.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace openal_test {

struct wave_file {
    int channels = 0;
    int frequency = 0;
    // The data size the header gives; the backend writes it when the device closes.
    std::uint32_t declared_data_bytes = 0;
    std::uint32_t data_bytes = 0;
    // Interleaved, scaled to [-1, 1].
    std::vector<float> samples;
    // Interleaved raw values, for 16-bit files only.
    std::vector<std::int16_t> pcm16;

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    float at(std::size_t frame, int channel) const {
        return samples[frame * std::size_t(channels) + std::size_t(channel)];
    }
};

std::optional<wave_file> read_wave_file(const std::string& path);

}  // namespace openal_test
