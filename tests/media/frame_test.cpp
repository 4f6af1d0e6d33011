/*
 * Checks a frame record: what a fresh one holds, what its setters keep, how its aspect ratio
 * follows from picture size and sample aspect ratio, and who owns the picture after a copy or an
 * assignment. The helper frame_with supplies frames that already have a picture and a ratio.
 * Picture and audio are held through counted pointers, so the copy tests compare addresses and
 * owner counts rather than pixels. The last test turns to frame_contents, which puts what a frame
 * holds into words.
 */
#include "corvane/cv/frame_contents.hpp"
#include "corvane/cv/frame_type.hpp"
#include "tessane/make_picture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;

namespace {

cv::frame_type frame_with(int width, int height, int numerator, int denominator) {
    cv::frame_type frame;
    frame.set_image(ts::make_picture<ts::r8g8b8>(width, height));
    frame.set_sar(numerator, denominator);
    return frame;
}

}  // namespace

TEST(frame, default_record) {
    cv::frame_type frame;
    // Both start at 0 so that the 1:1 expected below can only have been written by get_sar.
    int numerator = 0, denominator = 0;
    frame.get_sar(numerator, denominator);
    EXPECT_FALSE(frame.get_image());
    EXPECT_FALSE(frame.get_audio());
    EXPECT_EQ(frame.get_pts(), 0.0);
    EXPECT_EQ(frame.get_position(), 0);
    EXPECT_EQ(frame.get_duration(), 0.0);
    EXPECT_EQ(numerator, 1);
    EXPECT_EQ(denominator, 1);
}

TEST(frame, setters_store_any_value) {
    cv::frame_type frame;
    frame.set_pts(-3.5);
    frame.set_position(-7);
    frame.set_duration(0.0);
    // Nothing is checked or normalised on the way in: a negative numerator and a zero denominator
    // come back unchanged, so readers of a frame must be ready for them.
    frame.set_sar(-4, 0);
    int numerator = 0, denominator = 1;
    frame.get_sar(numerator, denominator);
    EXPECT_EQ(frame.get_pts(), -3.5);
    EXPECT_EQ(frame.get_position(), -7);
    EXPECT_EQ(numerator, -4);
    EXPECT_EQ(denominator, 0);
}

TEST(frame, aspect_ratio_table) {
    struct case_t { int width, height, numerator, denominator; double expected; };
    // Expected is width / height * numerator / denominator: 720 / 576 = 1.25, times 16 / 15 gives
    // 4 / 3. With a numerator of 0 the ratio is ignored, so 0:7 and 0:0 both leave plain 640 /
    // 480.
    const case_t cases[] = {
        {720, 576, 16, 15, 4.0 / 3.0},  {720, 576, 64, 45, 16.0 / 9.0}, {720, 480, 10, 11, 1.5 * (10.0 / 11.0)},
        {640, 480, 0, 7, 640.0 / 480.0}, {512, 512, 1, 1, 1.0},          {640, 480, 0, 0, 640.0 / 480.0},
    };
    for (const auto& c : cases) {
        cv::frame_type frame = frame_with(c.width, c.height, c.numerator, c.denominator);
        EXPECT_DOUBLE_EQ(frame.aspect_ratio(), c.expected) << c.width << "x" << c.height;
    }
}

// A zero denominator or height is not caught but divides as doubles do: 2 / 0 gives infinity, 0 /
// 0 gives NaN, and a width of 0 times an infinite ratio is NaN too. A frame without a picture also
// answers NaN.
TEST(frame, aspect_ratio_follows_ieee_division) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(frame_with(640, 480, 2, 0).aspect_ratio(), infinity);
    EXPECT_EQ(frame_with(640, 480, -2, 0).aspect_ratio(), -infinity);
    EXPECT_EQ(frame_with(640, 0, 1, 1).aspect_ratio(), infinity);
    EXPECT_TRUE(std::isnan(frame_with(0, 0, 1, 1).aspect_ratio()));
    EXPECT_TRUE(std::isnan(frame_with(0, 480, 2, 0).aspect_ratio()));
    cv::frame_type no_picture;
    EXPECT_TRUE(std::isnan(no_picture.aspect_ratio()));
}

TEST(frame, aspect_ratio_reads_through_the_virtual_accessors) {
    struct anamorphic : cv::frame_type {
        void get_sar(int& numerator, int& denominator) const override { numerator = 2, denominator = 1; }
        cv::picture_ptr get_image() override { return ts::make_picture<ts::l8>(400, 200); }
    } frame;
    // 400 / 200 * 2 / 1 = 4; no setter was called, so both figures must have come from the
    // overrides.
    EXPECT_DOUBLE_EQ(frame.aspect_ratio(), 4.0);
}

TEST(frame, copies_share_picture_and_audio) {
    cv::frame_type original = frame_with(4, 4, 1, 1);
    original.set_audio(cv::audio_ptr(new cv::audio_block(cv::pcm16_block(48000, 1, 4))));
    original.set_pts(1.5);
    cv::frame_type copy(original);
    EXPECT_EQ(copy.get_image(), original.get_image());
    EXPECT_EQ(copy.get_audio(), original.get_audio());
    EXPECT_EQ(copy.get_pts(), 1.5);

    // A write through one frame shows in the other, because copying a frame copies the pointer and
    // not the pixels.
    original.get_image()->data()[0] = 77;
    EXPECT_EQ(copy.get_image()->data()[0], 77);

    const cv::picture_ptr old_picture = original.get_image();
    // Setting a new picture rebinds only this frame's pointer; the copy keeps the old picture.
    original.set_image(ts::make_picture<ts::r8g8b8>(2, 2));
    EXPECT_EQ(copy.get_image(), old_picture);

    cv::frame_type assigned;
    assigned = copy;
    EXPECT_EQ(assigned.get_image(), old_picture);
    EXPECT_EQ(old_picture.use_count(), 3);  // old_picture, copy, assigned
}

TEST(frame, self_assignment_keeps_the_picture_alive) {
    cv::frame_type frame = frame_with(8, 8, 3, 2);
    const cv::picture_ptr picture = frame.get_image();
    // Two owners here, the frame and the local pointer. A self-assignment that released without
    // taking again, or the reverse, would change this count.
    const long owners = picture.use_count();
    cv::frame_type& alias = frame;
    frame = alias;
    EXPECT_EQ(frame.get_image(), picture);
    EXPECT_EQ(picture.use_count(), owners);
    int numerator = 0, denominator = 0;
    frame.get_sar(numerator, denominator);
    EXPECT_EQ(numerator, 3);
}

TEST(frame, contents_in_words_for_messages) {
    cv::frame_ptr picture(new cv::frame_type(frame_with(64, 48, 1, 1)));
    cv::frame_ptr both(new cv::frame_type(frame_with(2, 2, 1, 1)));
    both->set_audio(cv::audio_ptr(new cv::audio_block(cv::pcm16_block(48000, 1, 4))));
    cv::frame_ptr audio(new cv::frame_type);
    audio->set_audio(both->get_audio());
    EXPECT_EQ(cv::frame_contents(picture), "a 64x48 picture");
    EXPECT_EQ(cv::frame_contents(both), "a 2x2 picture and audio");
    EXPECT_EQ(cv::frame_contents(audio), "audio");
    // An empty frame and a null frame pointer give the same word, so callers need no null check
    // before building a message.
    EXPECT_EQ(cv::frame_contents(cv::frame_ptr(new cv::frame_type)), "nothing");
    EXPECT_EQ(cv::frame_contents(cv::frame_ptr()), "nothing");
}
