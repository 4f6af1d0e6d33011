// `corvane copy` between sound files, checked sample by sample with libsndfile.
#include "sound_files.hpp"

#include <gtest/gtest.h>

namespace sf = sound_files;

namespace {

TEST(sndfile_cli, copy_converts_sample_exactly) {
    ASSERT_TRUE(sf::sox("-n -b 16 -r 48000 -c 2 in.flac synth 1 sine 440"));
    // 1.3 s is 57330 samples: at 7 fps that makes nine frames of 6300 and a last one of 630, so
    // the short tail is covered too.
    ASSERT_TRUE(sf::sox("-n -b 16 -r 44100 -c 1 in.wav synth 1.3 whitenoise"));
    struct {
        const char* input;
        const char* output;
        int format;
    } cases[] = {
        {"in.flac", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"in.wav", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        // Another frame rate tiles the file differently; the samples are the same.
        {"in.wav?fps=7", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        const sf::run_result run = sf::corvane(std::string("copy '") + c.input + "' " + c.output);
        // Stops here on failure, since the checks below need the output file to exist.
        ASSERT_EQ(run.status, 0) << c.input << ": " << run.errors;
        // Drops the query to get the file's own name: "in.wav?fps=7" is cut at 6, giving "in.wav";
        // without a '?' find returns npos and substr keeps the whole string.
        const std::string input = std::string(c.input).substr(0, std::string(c.input).find('?'));
        const sf::sound source = sf::read(sf::path(input));
        const sf::sound copied = sf::read(sf::path(c.output));
        EXPECT_EQ(copied.info.format, c.format) << c.output;
        EXPECT_EQ(copied.info.samplerate, source.info.samplerate) << c.output;
        EXPECT_EQ(copied.info.channels, source.info.channels) << c.output;
        EXPECT_EQ(copied.info.frames, source.info.frames) << c.output;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both sample vectors.
        EXPECT_TRUE(copied.samples == source.samples) << c.output;
    }
}

TEST(sndfile_cli, copy_names_the_file_it_cannot_read) {
    // The FLAC marker is right but no valid metadata follows, so the failure comes from reading
    // the contents, not from a missing file.
    sf::write_bytes(sf::path("broken.flac"), "fLaC but nothing after it");
    const sf::run_result run = sf::corvane("copy broken.flac out.wav");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("broken.flac"), std::string::npos) << run.errors;
}

}  // namespace
