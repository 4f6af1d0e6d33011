// The corvane tool on movies: info tells what the file holds, and a copy to
// template: writes FFmpeg's own pictures as the PPM stream.
#include "clips.hpp"
#include "tessane/make_picture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Two seconds at 25 frames per second make 50 pictures, and the lavfi sources need no input file.
// B-frames let the coded order differ from the shown order, so a reader has to put pictures back
// in sequence.
const std::string movie_source =
    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
    "-c:v libx264 -bf 3 -g 25 -c:a aac";

// The inner quotes keep a build directory with spaces in its path one shell word.
const std::string tool = "'" CORVANE_BIN_DIR "/corvane'";

TEST(ffmpeg_tool, info_tells_container_codecs_size_rate_frames_and_sound) {
    const std::string movie = clips::make("info.mkv", movie_source);
    ASSERT_FALSE(movie.empty());
    std::string out;
    ASSERT_TRUE(clips::run(tool + " info '" + movie + "'", &out));
    // The audio entry has no newline at its end, so whatever the tool prints after the codec name
    // is left open.
    for (const char* line : {"plugin        ffmpeg\n", "container     mkv\n", "mime-type     video/x-matroska\n",
                             "frames        50 at 25/1 = 25 fps\n", "video         160x120, sar 1/1, h264, yuv420p, 2.000000 s\n",
                             "audio         44100 Hz, 1 channel, f32, aac, "})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

TEST(ffmpeg_tool, copy_to_template_writes_ffmpegs_pictures) {
    const std::string movie = clips::make("to_ppm.mp4", movie_source);
    // One digest per picture, compared as a whole list at the end, so a missing, extra or
    // reordered picture fails just as a changed one does.
    const std::vector<std::string> oracle = clips::frame_md5s(movie);
    std::string stream;
    ASSERT_TRUE(clips::run(tool + " copy '" + movie + "' template: 2>/dev/null", &stream));
    std::vector<std::string> written;
    for (std::size_t at = 0; at < stream.size();) {
        int width = 0, height = 0, consumed = 0;
        // %n stores the length read but does not count in the result, so 2 means both sizes were
        // found. "P6 160 120 255" sets consumed to 14.
        ASSERT_EQ(std::sscanf(stream.c_str() + at, "P6 %d %d 255%n", &width, &height, &consumed), 2);
        // Exactly one byte separates the header from the pixels. Skipping whitespace in general
        // could swallow pixel bytes that happen to look like it.
        at += static_cast<std::size_t>(consumed) + 1;
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
        ASSERT_LE(at + bytes, stream.size());
        const auto picture = vesk::tessane::ts::make_picture<vesk::tessane::ts::r8g8b8>(width, height);
        // Rows are packed in the stream, 480 bytes each at width 160, while the picture's rows lie
        // a pitch apart, so they are copied one by one.
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->data() + static_cast<std::ptrdiff_t>(y) * picture->pitch(),
                        stream.data() + at + static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
        written.push_back(clips::md5_of(picture));
        at += bytes;
    }
    EXPECT_EQ(written, oracle);
}

}  // namespace

// The movie store opens every stream the input has, though the first frames
// bring pictures alone; a store opened without sound refuses a frame that
// brings some rather than dropping it.
TEST(ffmpeg_tool, sound_that_starts_after_the_pictures_is_copied) {
    // -itsoffset applies to the input after it, so only the sound is delayed: it runs from 0.5 s
    // to 2 s.
    const std::string late = clips::make(
        "late_sound.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -itsoffset 0.5 -f lavfi -i "
                          "sine=frequency=440:sample_rate=22050:duration=1.5 -c:v libx264 -c:a aac");
    ASSERT_FALSE(late.empty());
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + late + "' late_copy.mp4", &errors)) << errors;
    const std::string copy = clips::scratch() + "/late_copy.mp4";
    EXPECT_EQ(clips::probe(copy, "v:0", "codec_name"), "h264");
    EXPECT_EQ(clips::probe(copy, "a:0", "codec_name"), "aac");
    EXPECT_GE(std::atof(clips::probe(copy, "a:0", "duration").c_str()), 1.4);

    namespace cv = vesk::corvane::cv;
    const cv::input_ptr input = cv::create_input(late);
    ASSERT_TRUE(input);
    // Taken as a frame number, 40 lies at 1.6 s, where the sound has long begun.
    input->seek(40, false);
    const cv::frame_ptr both = input->fetch();
    ASSERT_TRUE(both && both->get_image() && both->get_audio());
    // The sound is taken off a copy, because both must still carry its own when it is pushed
    // below.
    cv::frame_ptr picture_only(new cv::frame_type(*both));
    picture_only->set_audio(cv::audio_ptr());
    const cv::store_ptr store = cv::create_store(clips::scratch() + "/pictures_only.mp4", picture_only);
    ASSERT_TRUE(store && store->init()) << cv::last_error();
    EXPECT_FALSE(store->push(both));
    EXPECT_NE(cv::last_error().find("was opened without a sound stream"), std::string::npos) << cv::last_error();
}
