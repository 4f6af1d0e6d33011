/*
 * Makes interleaved 16-bit test tones and measures wave_file samples: how strong one frequency is
 * in a channel, and which frames sound. Both frame measures share one loudness check, so they
 * agree on what counts as silence.
 */
#include "signal.hpp"

#include <algorithm>
#include <cmath>

namespace openal_test {

std::vector<std::int16_t> sine_wave(int frames, int frequency, const std::vector<tone>& channels) {
    std::vector<std::int16_t> values;
    values.reserve(std::size_t(frames) * channels.size());
    for (int i = 0; i < frames; ++i)
        for (const tone& t : channels)
            values.push_back(
                std::int16_t(std::lround(32767.0 * t.amplitude * std::sin(2 * M_PI * t.hertz * i / frequency + 1.0))));
    return values;
}

double tone_amplitude(const wave_file& wave, int channel, std::size_t first, std::size_t count, double hertz) {
    if (count == 0 || first + count > wave.frames()) return 0.0;
    const double w = 2 * M_PI * hertz / wave.frequency;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const double s0 = wave.at(i, channel) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A over a whole number of periods gives a magnitude of A * count / 2,
    // hence the factor 2 / count. Rounding can take the power just below zero, which sqrt would
    // turn into NaN.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

namespace {

bool sounds(const wave_file& wave, std::size_t frame, float threshold) {
    for (int c = 0; c < wave.channels; ++c)
        if (std::fabs(wave.at(frame, c)) > threshold) return true;
    return false;
}

}  // namespace

extent sound_extent(const wave_file& wave, float threshold) {
    extent found;
    for (std::size_t i = 0; i < wave.frames(); ++i)
        if (sounds(wave, i, threshold)) {
            // end is at least 1 once a frame has sounded, so 0 still means none has.
            if (found.end == 0) found.first = i;
            found.end = i + 1;
        }
    return found;
}

std::size_t sounding_frames(const wave_file& wave, float threshold) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < wave.frames(); ++i) count += sounds(wave, i, threshold);
    return count;
}

}  // namespace openal_test
