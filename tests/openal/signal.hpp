#pragma once
// Test signals and what to measure in the sound that came out.
#include "wave_file.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace openal_test {

struct tone {
    double hertz;
    double amplitude;  // of full scale
};

// Interleaved 16-bit frames, one sine per channel. Each starts one radian into
// its period, so the first frame already sounds, and no frame falls exactly
// on a zero crossing: silence in the output is sound missing.
std::vector<std::int16_t> sine_wave(int frames, int frequency, const std::vector<tone>& channels);

// Amplitude of the frequency in one channel over [first, first + count)
// (Goertzel); near 0 for frequencies that are absent.
double tone_amplitude(const wave_file& wave, int channel, std::size_t first, std::size_t count, double hertz);

// The frames from the first to just past the last that is louder than the
// threshold in any channel; empty (first == end) for silence.
struct extent {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t frames() const { return end - first; }
};
extent sound_extent(const wave_file& wave, float threshold = 0.0f);
// How many frames are louder than the threshold in any channel: the length of
// the sound, gaps left out.
std::size_t sounding_frames(const wave_file& wave, float threshold = 0.0f);

}  // namespace openal_test
