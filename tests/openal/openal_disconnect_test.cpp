// A device that goes away while playing: OpenAL Soft's wave writer pointed at
// /dev/full fails its first write and reports the device disconnected
// (ALC_EXT_disconnect). Pushes then answer false and complete returns at
// once, both with the reason, and corvane says so and fails.
#include "audio_frames.hpp"
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane.hpp"
#include "signal.hpp"
#include "wave_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <string>

namespace {

using namespace openal_test;
using namespace vesk::corvane::cv;
using clock_type = std::chrono::steady_clock;

constexpr int rate = 48000;

// A configuration of this test's own, read by OpenAL Soft at its first use.
std::string full_device_configuration() {
    const std::string path = wave_output_path() + ".full.conf";
    std::ofstream(path) << "[general]\ndrivers = wave\nchannels = stereo\nfrequency = 48000\n[wave]\nfile = /dev/full\n";
    return path;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

TEST(OpenalDisconnect, PushAndCompleteStopOnceTheDeviceIsGone) {
    const std::string configuration = full_device_configuration();
    ASSERT_EQ(setenv("ALSOFT_CONF", configuration.c_str(), 1), 0);
    // 60 s of sound in 100 ms blocks.
    const int block = rate / 10;
    const std::vector<frame_ptr> frames =
        audio_frames(sine_wave(600 * block, rate, {{440, 0.3}, {440, 0.3}}), rate, 2, block);
    const auto start = clock_type::now();
    const store_ptr store = create_store(std::string("openal:"), frames.front());
    ASSERT_TRUE(store && store->init());
    std::size_t taken = 0;
    while (taken < frames.size() && store->push(frames[taken])) ++taken;
    EXPECT_LT(taken, frames.size());
    EXPECT_EQ(last_error(), "the audio device went away");
    EXPECT_FALSE(store->push(frames.back()));
    vesk::brevane::clear_refusal();
    store->complete();
    EXPECT_EQ(last_error(), "the audio device went away");
    EXPECT_LT(seconds_since(start), 5.0) << "waited as if the device still played";

    // The tool reports it and fails.
    const std::string sound = wave_output_path() + ".in.wav";
    const std::string command = "sox -q -n -r 48000 -b 16 -c 2 '" + sound + "' synth 20 sine 440 vol 0.3 && ALSOFT_CONF='" +
                                configuration + "' '" CORVANE_BIN_DIR "/corvane' copy '" + sound + "' openal: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("corvane: 'openal:' refused frame "), std::string::npos) << output;
    EXPECT_NE(output.find("the audio device went away"), std::string::npos) << output;
    std::remove(sound.c_str());
}

}  // namespace
