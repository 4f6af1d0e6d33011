// The ffmpeg input against FFmpeg's own reading of clips made by the ffmpeg
// command: every frame of a sequential read and of 300 seeded random seeks
// equals the frame `ffmpeg -f framemd5` gives, in every kind of stream that
// makes seeking hard.
#include "clips.hpp"
#include "brevane/refusal.hpp"
#include "ffmpeg_input.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>

namespace cv = vesk::corvane::cv;

namespace {

const std::string picture_source = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=";
const std::string sound_source = " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=";

struct clip_case {
    const char* name;
    const char* file;
    std::string arguments;
    const char* pix_fmt;  // of the oracle: the picture format the input gives
    bool by_timestamps;   // whether the stream orders its frames by presentation times
};

void PrintTo(const clip_case& c, std::ostream* out) { *out << c.name; }

const clip_case clip_cases[] = {
    {"b_frames_mp4", "b_frames.mp4",
     picture_source + "4" + sound_source + "4 -c:v libx264 -bf 3 -g 50 -c:a aac", "rgb24", true},
    {"gop_250_mkv", "gop_250.mkv",
     picture_source + "12 -c:v libx264 -g 250 -keyint_min 250 -sc_threshold 0 -bf 3", "rgb24", true},
    {"open_gop_mkv", "open_gop.mkv",
     picture_source + "6 -c:v libx264 -bf 3 -g 50 -x264-params open-gop=1", "rgb24", true},
    {"ts_with_offset", "offset.ts",
     picture_source + "4" + sound_source + "4 -c:v libx264 -bf 2 -g 40 -c:a aac -output_ts_offset 30 -f mpegts", "rgb24", true},
    // 30 frames at 25 per second, then every third: times with gaps, none repeated.
    {"variable_rate_mkv", "variable_rate.mkv",
     picture_source + "10 -vf \"select='lt(n\\,30)+not(mod(n\\,3))'\" -fps_mode passthrough -c:v libx264 -bf 2 -g 30",
     "rgb24", true},
    {"raw_h264", "raw.h264", picture_source + "3 -c:v libx264 -bf 2 -g 30 -f h264", "rgb24", false},
    // AVI gives B-frames no presentation times: counted in decode order.
    {"mpeg4_avi", "mpeg4.avi", picture_source + "3 -c:v mpeg4 -bf 2 -g 30", "rgb24", false},
    {"vp9_webm", "vp9.webm", picture_source + "4" + sound_source + "4 -c:v libvpx-vp9 -g 60 -deadline realtime -c:a libopus",
     "rgb24", true},
    {"alpha_mkv", "alpha.mkv", picture_source + "2 -vf \"format=yuva420p,geq=lum='lum(X,Y)':a='X*2'\" -c:v ffv1", "bgra", true},
    {"odd_420_mp4", "odd_420.mp4", "-f lavfi -i testsrc2=size=162x122:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p",
     "rgb24", true},
    {"odd_444_mkv", "odd_444.mkv", "-f lavfi -i testsrc2=size=161x121:rate=25:duration=2 -c:v libx264 -pix_fmt yuv444p",
     "rgb24", true},
    {"bt709_10bit_mkv", "bt709_10bit.mkv",
     picture_source + "2 -c:v libx264 -pix_fmt yuv420p10le -colorspace bt709 -color_range tv", "rgb24", true},
};

class clip_test : public testing::TestWithParam<clip_case> {
protected:
    void SetUp() override {
        file_ = clips::make(GetParam().file, GetParam().arguments);
        ASSERT_FALSE(file_.empty()) << "ffmpeg cannot make " << GetParam().file;
        oracle_ = clips::frame_md5s(file_, GetParam().pix_fmt);
        ASSERT_GT(oracle_.size(), 10u);
    }
    std::string file_;
    std::vector<std::string> oracle_;
};

TEST_P(clip_test, every_frame_in_order_equals_ffmpegs) {
    const cv::input_ptr input = cv::create_input(file_);
    ASSERT_TRUE(input) << cv::last_error();
    ASSERT_EQ(input->get_frames(), static_cast<int>(oracle_.size()));
    EXPECT_TRUE(input->has_video());
    EXPECT_TRUE(input->is_seekable());
    int wrong = 0;
    for (int k = 0; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const cv::frame_ptr frame = input->fetch();
        ASSERT_EQ(frame->get_position(), k);
        if (clips::md5_of(frame->get_image()) != oracle_[static_cast<std::size_t>(k)]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(clip_test, random_seeks_land_on_the_exact_frame) {
    const cv::input_ptr input = cv::ffmpeg_input::open(vesk::brevane::to_wstring(file_));
    ASSERT_TRUE(input) << vesk::brevane::last_refusal();
    ASSERT_EQ(input->get_frames(), static_cast<int>(oracle_.size()));
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> any_frame(0, input->get_frames() - 1);
    std::vector<int> wrong;
    for (int i = 0; i < 300; ++i) {
        const int k = any_frame(random);
        input->seek(k, false);
        if (clips::md5_of(input->fetch()->get_image()) != oracle_[static_cast<std::size_t>(k)]) wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 300 wrong, first frame " << wrong.front();
}

// The next frame, and the same frame again, come from the running decoder.
TEST_P(clip_test, stepping_on_never_seeks_and_fetching_again_gives_the_same_frame) {
    const auto input = boost::dynamic_pointer_cast<cv::ffmpeg_input>(cv::ffmpeg_input::open(vesk::brevane::to_wstring(file_)));
    ASSERT_TRUE(input);
    // The case takes the route it was made for.
    EXPECT_EQ(input->ordered_by_timestamps(), GetParam().by_timestamps);
    const int middle = input->get_frames() / 2;
    input->seek(middle, false);
    input->fetch();
    const int after_seek = input->repositions();
    for (int k = middle; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const std::string first = clips::md5_of(input->fetch()->get_image());
        EXPECT_EQ(first, clips::md5_of(input->fetch()->get_image()));
        EXPECT_EQ(first, oracle_[static_cast<std::size_t>(k)]) << "frame " << k;
    }
    EXPECT_EQ(input->repositions(), after_seek);
}

// A batch gives the frames asked in the order asked, duplicates and all, each
// the frame of an in-order decode; ranges and times name the same frames.
TEST_P(clip_test, batches_equal_the_frames_of_an_in_order_decode) {
    const auto input = boost::dynamic_pointer_cast<cv::ffmpeg_input>(cv::ffmpeg_input::open(vesk::brevane::to_wstring(file_)));
    ASSERT_TRUE(input);
    const int count = input->get_frames();
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> any_frame(0, count - 1);
    std::vector<int> asked;
    for (int i = 0; i < 40; ++i) asked.push_back(any_frame(random));
    asked.push_back(asked[3]);
    asked.push_back(count - 1);
    asked.push_back(0);
    const auto check = [&](const std::vector<int>& positions, const std::vector<cv::frame_ptr>& frames) {
        ASSERT_EQ(frames.size(), positions.size());
        std::vector<int> wrong;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(frames[i]->get_position(), positions[i]);
            if (clips::md5_of(frames[i]->get_image()) != oracle_[static_cast<std::size_t>(positions[i])])
                wrong.push_back(positions[i]);
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first frame " << wrong.front();
    };
    input->seek(5, false);
    std::vector<cv::frame_ptr> frames;
    ASSERT_TRUE(input->frames_at(asked, frames)) << vesk::brevane::last_refusal();
    check(asked, frames);
    EXPECT_EQ(input->get_position(), 5);

    // Every frame backwards: one start from the first keyframe, then decoding
    // on (the sound, where there is some, starts once too).
    std::vector<int> backwards(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) backwards[static_cast<std::size_t>(k)] = count - 1 - k;
    const int before = input->repositions();
    ASSERT_TRUE(input->frames_in_range(count - 1, -1, -1, frames));
    check(backwards, frames);
    EXPECT_EQ(input->repositions() - before, input->has_audio() ? 2 : 1);

    std::vector<int> stepped;
    for (int k = 2; k < count; k += 7) stepped.push_back(k);
    ASSERT_TRUE(input->frames_in_range(2, count, 7, frames));
    check(stepped, frames);

    // The time of each frame's start, and a moment before the next, show that frame.
    std::vector<double> times;
    std::vector<int> shown;
    for (const int k : stepped) {
        input->seek(k, false);
        const cv::frame_ptr frame = input->fetch();
        times.push_back(frame->get_pts());
        times.push_back(frame->get_pts() + frame->get_duration() * 0.99);
        shown.insert(shown.end(), {k, k});
    }
    ASSERT_TRUE(input->frames_at_times(times, frames)) << vesk::brevane::last_refusal();
    check(shown, frames);

    // An MP4 or MOV opened from its own sample tables has the same frames.
    const std::string name = GetParam().file;
    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".mp4") == 0 || name.compare(name.size() - 4, 4, ".mov") == 0)) {
        const auto indexed = boost::dynamic_pointer_cast<cv::ffmpeg_input>(
            cv::ffmpeg_input::open(vesk::brevane::to_wstring(file_ + "?index=container")));
        ASSERT_TRUE(indexed);
        EXPECT_TRUE(indexed->table_from_index());
        ASSERT_EQ(indexed->get_frames(), count);
        ASSERT_TRUE(indexed->frames_at(asked, frames));
        check(asked, frames);
    }
}

// Stretches decoded on several decoders at once give the bytes of one
// decoder, pictures and sound alike.
TEST_P(clip_test, several_decoders_give_the_bytes_of_one) {
    const cv::input_ptr input = cv::create_input(file_);
    ASSERT_TRUE(input);
    const int count = input->get_frames();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any_frame(0, count - 1);
    std::vector<int> asked;
    for (int i = 0; i < 30; ++i) asked.push_back(any_frame(random));
    asked.push_back(asked.front());
    std::vector<cv::frame_ptr> one, three;
    ASSERT_TRUE(input->frames_at(asked, one, 1));
    ASSERT_TRUE(input->frames_at(asked, three, 3)) << vesk::brevane::last_refusal();
    ASSERT_EQ(three.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(clips::md5_of(three[i]->get_image()), oracle_[static_cast<std::size_t>(asked[i])]) << asked[i];
        EXPECT_EQ(three[i]->get_pts(), one[i]->get_pts());
        if (input->has_audio()) {
            EXPECT_EQ(clips::samples_of(three[i]), clips::samples_of(one[i])) << asked[i];
        }
    }
}

// Frames of a variable-rate stream carry the stream's own times from frame 0,
// and each lasts until the next begins.
TEST(ffmpeg_input_times, follow_a_variable_rate) {
    const clip_case& variable = clip_cases[4];
    ASSERT_STREQ(variable.name, "variable_rate_mkv");
    const std::string file = clips::make(variable.file, variable.arguments);
    std::string listed;
    ASSERT_TRUE(clips::run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + file + "'", &listed));
    std::vector<double> times;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) times.push_back(std::atof(line.c_str()));
    const cv::input_ptr input = cv::create_input(file);
    ASSERT_TRUE(input);
    ASSERT_EQ(input->get_frames(), static_cast<int>(times.size()));
    for (int k = 0; k + 1 < input->get_frames(); ++k) {
        input->seek(k, false);
        const cv::frame_ptr frame = input->fetch();
        EXPECT_NEAR(frame->get_pts(), times[static_cast<std::size_t>(k)] - times.front(), 1e-4) << k;
        EXPECT_NEAR(frame->get_duration(), times[static_cast<std::size_t>(k) + 1] - times[static_cast<std::size_t>(k)], 1e-4) << k;
    }
    // The last frame lasts as its packet says, a frame's time at most.
    EXPECT_GE(input->get_duration(), times.back() - times.front() + 0.039);
    EXPECT_LE(input->get_duration(), times.back() - times.front() + 0.121);
}

INSTANTIATE_TEST_SUITE_P(clips, clip_test, testing::ValuesIn(clip_cases),
                         [](const testing::TestParamInfo<clip_case>& info) { return std::string(info.param.name); });

}  // namespace
