/*
 * Checks the clip that template_input produces: its fixed properties, and the timing and grey
 * level of the picture fetched at a given position. The tests drive an input directly, with seek
 * and then fetch, and do not go through the module. The level they expect is the position times
 * 1.02, cut to an integer. A helper compares whole picture buffers with that level.
 */
#include "template_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace cv = vesk::corvane::cv;

namespace {

// Every byte of the picture's buffer, row padding included, is level.
bool uniformly(const cv::picture_ptr& picture, unsigned char level) {
    const unsigned char* bytes = picture->data();
    // all_of answers true for an empty range, so the size is tested first to keep a picture
    // without bytes from passing.
    return picture->size() > 0 &&
           std::all_of(bytes, bytes + picture->size(), [level](unsigned char b) { return b == level; });
}

// seek_to is the position asked for and position the one expected afterwards; they differ when the
// request lies past the last frame.
struct fetch_case {
    int seek_to;
    int position;
    double pts;
    unsigned char level;
};

}  // namespace

TEST(template_input, describes_a_fixed_seekable_video_clip) {
    cv::template_input input;
    EXPECT_EQ(input.get_position(), 0);
    EXPECT_EQ(input.get_process_flags(), 3);
    EXPECT_EQ(input.get_uri(), L"template:");
    EXPECT_EQ(input.get_mime_type(), L"");
    EXPECT_TRUE(input.has_video());
    EXPECT_TRUE(input.is_seekable());
    EXPECT_FALSE(input.has_audio());
    EXPECT_EQ(input.get_video_streams(), 1);
    EXPECT_EQ(input.get_audio_streams(), 0);
    EXPECT_EQ(input.get_frames(), 250);
    EXPECT_EQ(input.get_width(), 512);
    EXPECT_EQ(input.get_height(), 512);
    int numerator = 0, denominator = 0;
    input.get_fps(numerator, denominator);
    EXPECT_EQ(numerator, 25);
    EXPECT_EQ(denominator, 1);
    EXPECT_DOUBLE_EQ(input.fps(), 25.0);
    EXPECT_DOUBLE_EQ(input.get_duration(), 10.0);
    EXPECT_DOUBLE_EQ(input.get_sar(), 1.0);
}

TEST(template_input, fetch_gives_timing_and_grey_level_of_the_position) {
    // At position 125 the level is 127, from 127.5, and the time is 125 / 25 = 5.0 seconds. A seek
    // to 400 stops at 249, the last of 250 frames, with level 253 from 253.98.
    const fetch_case cases[] = {
        {0, 0, 0.0, 0}, {1, 1, 0.04, 1}, {125, 125, 5.0, 127}, {249, 249, 9.96, 253}, {400, 249, 9.96, 253}};
    for (const fetch_case& c : cases) {
        SCOPED_TRACE("seek to " + std::to_string(c.seek_to));
        cv::template_input input;
        input.seek(c.seek_to, false);
        const cv::frame_ptr frame = input.fetch();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->get_position(), c.position);
        EXPECT_DOUBLE_EQ(frame->get_pts(), c.pts);
        EXPECT_DOUBLE_EQ(frame->get_duration(), 0.04);
        int numerator = 0, denominator = 0;
        frame->get_sar(numerator, denominator);
        EXPECT_EQ(numerator, 1);
        EXPECT_EQ(denominator, 1);
        EXPECT_DOUBLE_EQ(frame->aspect_ratio(), 1.0);
        EXPECT_FALSE(frame->get_audio());
        const cv::picture_ptr picture = frame->get_image();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->format->pixel_format, L"r8g8b8");
        EXPECT_EQ(picture->width(), 512);
        EXPECT_EQ(picture->height(), 512);
        EXPECT_EQ(picture->format->depth, 1);
        // Three bytes a pixel give 512 * 3 = 1536 with no padding, and 512 such rows give 786432.
        EXPECT_EQ(picture->pitch(), 1536);
        EXPECT_EQ(picture->size(), 786432);
        EXPECT_TRUE(uniformly(picture, c.level));
        EXPECT_EQ(input.get_position(), c.position) << "fetch moved the position";
    }
}

TEST(template_input, level_is_the_integer_part_of_position_times_1_02_throughout) {
    cv::template_input input;
    for (int position = 0; position < 250; ++position) {
        input.seek(position, false);
        // Integer division does the cutting: 249 * 102 / 100 is 25398 / 100 = 253, the highest
        // level, which still fits a byte.
        const unsigned char level = static_cast<unsigned char>(position * 102 / 100);
        ASSERT_TRUE(uniformly(input.fetch()->get_image(), level)) << "position " << position;
    }
}

TEST(template_input, fetching_twice_gives_two_independent_equal_frames) {
    cv::template_input input;
    input.seek(60, false);
    const cv::frame_ptr first = input.fetch();
    const cv::frame_ptr second = input.fetch();
    ASSERT_NE(first, second);
    ASSERT_NE(first->get_image(), second->get_image());
    EXPECT_NE(first->get_image()->data(), second->get_image()->data());
    EXPECT_EQ(first->get_pts(), second->get_pts());
    EXPECT_EQ(first->get_position(), second->get_position());
    EXPECT_TRUE(uniformly(second->get_image(), 61));
    // Writing into one frame's picture leaves the other alone.
    first->get_image()->data()[0] = 0;
    // If both frames shared a buffer, the 0 just written would stand among the 61s and fail this.
    EXPECT_TRUE(uniformly(second->get_image(), 61));
}
