// Reads and writes go through the module's own buffer: a copy at a thousand
// frames a second makes a few dozen reads and writes, not one per frame, and
// keeps every sample, with headers that libsndfile rewrites at the end.
#include "sound_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace sf = sound_files;

namespace {

// The read and write calls of every kind a command made, as strace counts them.
long input_output_calls(const std::string& command) {
    const std::string counts = sf::path("calls.txt");
    // LeakSanitizer cannot run under a tracer; the count needs no leak check.
    const std::string traced = "cd '" + sf::scratch() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -c -o '" + counts +
                               "' -e trace=read,write,pread64,pwrite64,readv,writev " + command;
    if (std::system(traced.c_str()) != 0) return -1;
    std::ifstream in(counts);
    for (std::string line; std::getline(in, line);) {
        if (line.find("total") == std::string::npos) continue;
        std::istringstream fields(line);
        double percent = 0, seconds = 0;
        long per_call = 0, calls = -1;
        fields >> percent >> seconds >> per_call >> calls;
        return calls;
    }
    return -1;
}

TEST(sndfile_buffering, a_frame_costs_no_read_or_write_of_its_own) {
    // 10 s at 1000 fps: 10 000 frames of 48 samples.
    ASSERT_TRUE(sf::sox("-n -b 16 -r 48000 -c 2 tone.wav synth 10 sine 440 sine 660 vol 0.5"));
    const sf::sound source = sf::read(sf::path("tone.wav"));
    for (const char* output : {"copy.wav", "copy.aiff", "copy.caf"}) {
        SCOPED_TRACE(output);
        const long calls =
            input_output_calls(std::string(CORVANE_BIN_DIR) + "/corvane copy 'tone.wav?fps=1000' " + output);
        ASSERT_GT(calls, 0);
        EXPECT_LT(calls, 500);
        const sf::sound copy = sf::read(sf::path(output));
        EXPECT_EQ(copy.info.frames, source.info.frames);
        EXPECT_TRUE(copy.samples == source.samples);
    }
}

}  // namespace
