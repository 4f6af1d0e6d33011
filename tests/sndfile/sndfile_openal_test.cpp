// `corvane copy tone.flac openal:` under OpenAL Soft's wave-writer backend,
// which mixes what is played into a WAV file instead of a sound card.
#include "sound_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace sf = sound_files;

namespace {

struct tone {
    double seconds = 0;
    double hertz = 0;
};

// Length of the part of channel 0 above a tenth of its peak, and its
// frequency: periods between the first and the last rising zero crossing
// within that part, over the time between them.
tone measure(const std::string& file) {
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (handle == nullptr || info.channels < 1) return {};
    std::vector<double> values(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t frames = sf_readf_double(handle, values.data(), info.frames);
    sf_close(handle);
    const auto at = [&](sf_count_t i) { return values[static_cast<std::size_t>(i * info.channels)]; };
    double peak = 0;
    for (sf_count_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(at(i)));
    sf_count_t first = -1, last = -1;
    for (sf_count_t i = 0; i < frames; ++i) {
        if (std::fabs(at(i)) < peak / 10) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0 || last <= first) return {};
    sf_count_t first_rise = -1, last_rise = -1;
    int rises = 0;
    for (sf_count_t i = first + 1; i <= last; ++i) {
        if (!(at(i - 1) < 0 && at(i) >= 0)) continue;
        if (first_rise < 0) first_rise = i;
        last_rise = i;
        ++rises;
    }
    tone found;
    found.seconds = static_cast<double>(last - first) / info.samplerate;
    if (rises > 1) found.hertz = (rises - 1) * static_cast<double>(info.samplerate) / static_cast<double>(last_rise - first_rise);
    return found;
}

TEST(sndfile_openal, copy_plays_a_second_of_440_hz) {
    ASSERT_TRUE(sf::sox("-n -b 16 -r 48000 -c 2 tone.flac synth 1 sine 440"));
    const std::string played = sf::path("played.wav");
    std::ofstream(sf::path("alsoft.conf")) << "[general]\ndrivers=wave\n[wave]\nfile=" << played << "\n";
    const sf::run_result run = sf::corvane("copy tone.flac openal:", "ALSOFT_CONF='" + sf::path("alsoft.conf") + "'");
    ASSERT_EQ(run.status, 0) << run.errors;
    const tone heard = measure(played);
    EXPECT_NEAR(heard.seconds, 1.0, 0.02);
    EXPECT_NEAR(heard.hertz, 440.0, 1.0);
}

}  // namespace
