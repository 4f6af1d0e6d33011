/*
 * Checks what an input inherits from its base class: seeking by frame or by time, frame rate,
 * duration, and the sample aspect ratio as one number. The class fixed_input answers the required
 * questions with figures chosen by each test, and the base computes from those answers through
 * virtual calls. The position is state that each seek changes, so a relative seek depends on the
 * calls before it.
 */
#include "corvane/cv/input_type.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace cv = vesk::corvane::cv;

namespace {

// The least an input must answer; figures are set per test.
class fixed_input : public cv::input_type {
public:
    using cv::input_type::get_sar;
    fixed_input(int frames, int fps_numerator, int fps_denominator)
        : frames_(frames), numerator_(fps_numerator), denominator_(fps_denominator) {}
    const vesk::brevane::wstring get_uri() const override { return L"fixed:"; }
    const vesk::brevane::wstring get_mime_type() const override { return L""; }
    bool has_video() const override { return true; }
    bool has_audio() const override { return false; }
    void get_fps(int& n, int& d) const override { n = numerator_, d = denominator_; }
    int get_frames() const override { return frames_; }
    bool is_seekable() const override { return true; }
    // Overriding this form would hide the base's get_sar() that returns one number; the using
    // declaration at the top of the class keeps both callable.
    void get_sar(int& n, int& d) const override { n = sar_numerator, d = sar_denominator; }
    int get_video_streams() const override { return 1; }
    int get_width() const override { return 16; }
    int get_height() const override { return 16; }
    int get_audio_streams() const override { return 0; }
    cv::frame_ptr fetch() override { return cv::frame_ptr(new cv::frame_type); }

    int sar_numerator = 1, sar_denominator = 1;

private:
    int frames_, numerator_, denominator_;
};

}  // namespace

TEST(input, fresh_input_state) {
    fixed_input input(250, 25, 1);
    EXPECT_EQ(input.get_position(), 0);
    EXPECT_EQ(input.get_process_flags(), 3);
    input.set_process_flags(11);
    EXPECT_EQ(input.get_process_flags(), 11);
    // The inherited stream setters refuse, even for stream 0 of an input that reports one video
    // stream.
    EXPECT_FALSE(input.set_video_stream(0));
    EXPECT_FALSE(input.set_audio_stream(1));
}

TEST(input, copies_carry_position_and_flags) {
    fixed_input input(250, 25, 1);
    input.seek(42, false);
    input.set_process_flags(8);
    fixed_input copy(input);
    EXPECT_EQ(copy.get_position(), 42);
    EXPECT_EQ(copy.get_process_flags(), 8);
    fixed_input assigned(1, 1, 1);
    // The frame count is taken over along with the position, so 42 lies within the 250 frames that
    // assigned now has, not its former single one.
    assigned = input;
    EXPECT_EQ(assigned.get_position(), 42);
}

TEST(input, worked_seeks) {
    fixed_input input(250, 25, 1);
    struct step { bool by_time; double amount; bool relative; int expected; };
    // A time is multiplied by the frame rate and truncated before it is added: 2.5 s * 25 = 62.5
    // becomes 62, then -0.5 s is -12.5, becomes -12, and lands on 50. Truncating the sum 49.5
    // instead would give 49. Results are held between 0 and the last frame, 249.
    const step steps[] = {
        {false, 100, false, 100}, {false, -30, true, 70}, {false, -500, true, 0}, {false, 400, false, 249},
        {true, 2.5, false, 62},   {true, -0.5, true, 50}, {false, 247, false, 247}, {false, 5, true, 249},
        {true, -0.036, false, 0},  // -0.9 frames truncate to 0, not -1
    };
    // One input runs through the whole table, so each relative step starts where the step before
    // it ended; reordering the rows changes the expected values.
    for (const auto& s : steps) {
        if (s.by_time)
            input.seek_time(s.amount, s.relative);
        else
            input.seek(static_cast<int>(s.amount), s.relative);
        EXPECT_EQ(input.get_position(), s.expected) << (s.by_time ? "seek_time " : "seek ") << s.amount;
    }
}

TEST(input, frame_rate_and_duration) {
    EXPECT_DOUBLE_EQ(fixed_input(250, 25, 1).fps(), 25.0);
    EXPECT_DOUBLE_EQ(fixed_input(250, 25, 1).get_duration(), 10.0);
    EXPECT_DOUBLE_EQ(fixed_input(250, 30000, 1001).fps(), 30000.0 / 1001.0);
    // Any rate with a denominator of 0 falls back to 1 frame per second, whatever the numerator.
    EXPECT_DOUBLE_EQ(fixed_input(250, 0, 0).fps(), 1.0);
    EXPECT_DOUBLE_EQ(fixed_input(250, 7, 0).fps(), 1.0);
    // A numerator of 0 is a real rate of 0, so the duration is 250 / 0, infinity, and with no
    // frames 0 / 0, NaN.
    fixed_input still(250, 0, 1);
    EXPECT_EQ(still.fps(), 0.0);
    EXPECT_EQ(still.get_duration(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(fixed_input(0, 0, 1).get_duration()));
}

TEST(input, sar_as_one_number) {
    fixed_input input(1, 25, 1);
    input.sar_numerator = 16, input.sar_denominator = 15;
    EXPECT_DOUBLE_EQ(input.get_sar(), 16.0 / 15.0);
    input.sar_denominator = 0;
    EXPECT_DOUBLE_EQ(input.get_sar(), 1.0);
}

TEST(input, input_without_frames_seeks_to_minus_one) {
    fixed_input input(0, 25, 1);
    // With no frames the last frame is 0 - 1 = -1, and targets of 0 and above are cut down to it.
    // A negative target is raised to 0 and is not then compared with that upper limit.
    for (int target : {0, 1, 100}) {
        input.seek(target, false);
        EXPECT_EQ(input.get_position(), -1) << target;
    }
    input.seek(-3, false);
    EXPECT_EQ(input.get_position(), 0);
}

TEST(input, defaults_dispatch_to_overrides) {
    struct slow_input : fixed_input {
        slow_input() : fixed_input(250, 25, 1) {}
        int get_frames() const override { return 10; }
        double fps() const override { return 2.0; }
    } input;
    // 10 frames / 2 fps = 5 s, and later 2 s * 2 fps = frame 4. Reading the stored 250 and 25
    // instead would give 10 s and, after clamping, frame 9.
    EXPECT_DOUBLE_EQ(input.get_duration(), 5.0);
    input.seek(400, false);
    EXPECT_EQ(input.get_position(), 9);
    input.seek_time(2.0, false);
    EXPECT_EQ(input.get_position(), 4);
}

TEST(input, out_of_range_arithmetic_saturates_then_clamps) {
    fixed_input input(250, 25, 1);
    input.seek(200, false);
    // 200 + INT_MAX does not fit an int; the sum must stop at the limit before it is clamped to
    // 249, since a wrapped, negative sum would end at 0.
    input.seek(INT_MAX, true);
    EXPECT_EQ(input.get_position(), 249);
    input.seek(INT_MIN, true);
    EXPECT_EQ(input.get_position(), 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 1e300;
    struct case_t { double seconds; bool relative; int expected; };
    // NaN as an absolute time goes to frame 0, while as a relative one, tested after the loop, it
    // moves nothing.
    const case_t cases[] = {{huge, false, 249}, {-huge, false, 0}, {nan, false, 0}, {huge, true, 249}};
    for (const auto& c : cases) {
        input.seek(100, false);
        input.seek_time(c.seconds, c.relative);
        EXPECT_EQ(input.get_position(), c.expected) << c.seconds;
    }
    input.seek(100, false);
    input.seek_time(nan, true);
    EXPECT_EQ(input.get_position(), 100);

    // The last frame would be INT_MIN - 1, which an int cannot hold; it stays at INT_MIN, and the
    // target 5 is cut down to that.
    fixed_input broken(INT_MIN, 25, 1);
    broken.seek(5, false);
    EXPECT_EQ(broken.get_position(), INT_MIN);
}
