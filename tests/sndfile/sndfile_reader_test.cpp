// The reader's refusals of header figures that libsndfile passes on unchecked:
// a real handle on a small WAV, with the figures a hostile header could declare.
#include "sndfile_reader.hpp"
#include "sound_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace cv = vesk::corvane::cv;
namespace sf = sound_files;

namespace {

struct declared_length_case {
    const char* name;
    std::int64_t frames;
    int rate;
    int fps;
};

void PrintTo(const declared_length_case& c, std::ostream* out) { *out << c.name; }

class frame_count_overflow : public testing::TestWithParam<declared_length_case> {};

// Frames times fps fits 64 bits, but rounding it up by the rate does not: the
// count must be refused, not computed through a signed overflow.
TEST_P(frame_count_overflow, refuses_the_file) {
    const declared_length_case& c = GetParam();
    ASSERT_TRUE(sf::sox("-n -r 8000 -c 1 -b 16 short.wav synth 0.01 sine 440"));
    SF_INFO info{};
    cv::sndfile_handle file(sf_open(sf::path("short.wav").c_str(), SFM_READ, &info));
    ASSERT_TRUE(file);
    info.frames = c.frames;
    info.samplerate = c.rate;
    EXPECT_FALSE(cv::sndfile_reader::open(std::move(file), info, c.fps));
}

INSTANTIATE_TEST_SUITE_P(
    near_the_64_bit_limit, frame_count_overflow,
    testing::Values(declared_length_case{"one_fps", INT64_MAX - 1, 8000, 1},
                    declared_length_case{"default_fps", INT64_MAX / 25, 48000, 25}),
    [](const testing::TestParamInfo<declared_length_case>& info) { return std::string(info.param.name); });

}  // namespace
