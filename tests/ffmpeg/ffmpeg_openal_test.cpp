// `corvane copy movie.mkv openal:` under OpenAL Soft's wave-writer backend,
// which mixes what is played into a WAV file instead of a sound card.
#include "clips.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

const std::string movie_source =
    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
    "-c:v libx264 -bf 3 -g 25 -c:a aac";

TEST(ffmpeg_openal, copy_plays_the_movies_sound) {
    const std::string movie = clips::make("to_openal.mkv", movie_source);
    const std::string played = clips::scratch() + "/played.wav";
    const std::string configuration = clips::scratch() + "/alsoft.conf";
    std::ofstream(configuration) << "[general]\ndrivers=wave\n[wave]\nfile=" << played << "\n";
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + movie + "' openal:", &errors, "ALSOFT_CONF='" + configuration + "'")) << errors;
    const clips::sound heard = clips::decode_s16(played);
    ASSERT_GT(heard.rate, 0);
    // Silence where the mixer ran before and after; the tone in between, as long as the movie's.
    std::size_t first = heard.samples.size(), last = 0;
    for (std::size_t i = 0; i < heard.samples.size(); ++i)
        if (std::abs(heard.samples[i]) > 1000) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last);
    EXPECT_NEAR(static_cast<double>(last - first) / heard.channels / heard.rate, 2.0, 0.05);
}

}  // namespace
