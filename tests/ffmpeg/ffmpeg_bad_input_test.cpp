// Files the ffmpeg input cannot serve are refused with a reason, and files
// cut short open with exactly the frames FFmpeg itself reads from them.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"
#include "tessane/picture_limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace cv = vesk::corvane::cv;

namespace {

const std::string pictures = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -bf 3 -g 50";

cv::input_ptr open(const std::string& uri) { return cv::ffmpeg_input::open(vesk::brevane::to_wstring(uri)); }

std::string written(const std::string& name, const std::string& bytes) {
    const std::string file = clips::scratch() + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

TEST(ffmpeg_bad_input, is_refused_with_the_reason) {
    const std::string movie = clips::make("refused.mp4", pictures);
    ASSERT_FALSE(movie.empty());
    const std::string moov_at_end = clips::truncated_copy(movie, "moov_at_end.mp4", 0.5);
    const struct {
        std::string uri;
        const char* reason;
    } cases[] = {
        {clips::scratch() + "/missing.mkv", "No such file or directory"},
        {written("text.mp4", "not a movie at all\n"), "moov atom not found"},
        {written("noise.mkv", std::string(4000, '\x5a')), "Invalid data found"},
        {written("empty.ts", ""), "Invalid data found"},
        {moov_at_end, "moov atom not found"},
        {movie + "?pixel=yuv", "pixel=yuv is none of"},
        {movie + "?threads=many", "threads=many is not a whole number"},
        {movie + "?fps=50", "fps= is for files without video"},
        {movie + "?pixels=l8", "unknown option 'pixels'"},
        {movie + "?threads=1&threads=2", "given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        vesk::brevane::clear_refusal();
        EXPECT_FALSE(open(c.uri));
        EXPECT_NE(vesk::brevane::last_refusal().find(c.reason), std::string::npos) << vesk::brevane::last_refusal();
    }
}

// A program that lowers the picture limit for untrusted files has it kept by
// movies too, before any frame is decoded: 160x120 is 57600 bytes as r8g8b8,
// 19200 as l8.
TEST(ffmpeg_bad_input, pictures_past_the_picture_limit_are_refused) {
    const std::string movie = clips::make("refused.mp4", pictures);
    ASSERT_FALSE(movie.empty());
    vesk::tessane::ts::set_max_picture_bytes(57600 - 1);
    vesk::brevane::clear_refusal();
    EXPECT_FALSE(open(movie));
    EXPECT_NE(vesk::brevane::last_refusal().find("a 160x120 picture needs 57600 bytes, more than the limit of 57599"),
              std::string::npos)
        << vesk::brevane::last_refusal();
    const cv::input_ptr grey = open(movie + "?pixel=l8");
    ASSERT_TRUE(grey) << vesk::brevane::last_refusal();
    EXPECT_TRUE(grey->fetch());
    vesk::tessane::ts::set_max_picture_bytes(INT32_MAX);
}

// The index of a cut-off MP4 (its index first) still lists every frame; the
// frames whose data is gone are not counted.
TEST(ffmpeg_bad_input, a_file_cut_short_opens_with_the_frames_it_holds) {
    const std::string whole[] = {
        clips::make("cut.mkv", pictures),
        clips::make("cut.ts", pictures + " -f mpegts"),
        clips::make("cut_faststart.mp4", pictures + " -movflags +faststart"),
    };
    for (const std::string& file : whole) {
        for (double fraction : {0.3, 0.6, 0.9}) {
            const std::string cut = clips::truncated_copy(file, "cut-" + std::to_string(fraction) + file.substr(file.rfind('.')), fraction);
            SCOPED_TRACE(cut);
            const std::vector<std::string> oracle = clips::frame_md5s(cut);
            ASSERT_FALSE(oracle.empty());
            const cv::input_ptr input = open(cut);
            ASSERT_TRUE(input) << vesk::brevane::last_refusal();
            ASSERT_EQ(input->get_frames(), static_cast<int>(oracle.size()));
            // The last frame may be decoded from the part of its data the cut
            // left: what it shows is the decoder's guess, and not compared.
            for (int k = input->get_frames() - 2; k >= 0; k -= 7) {
                input->seek(k, false);
                EXPECT_EQ(clips::md5_of(input->fetch()->get_image()), oracle[static_cast<std::size_t>(k)]) << "frame " << k;
            }
        }
    }
}

// A seek past the end lands on the last frame, which has its picture.
TEST(ffmpeg_bad_input, a_seek_past_the_end_gives_the_last_frame) {
    const cv::input_ptr input = open(clips::make("outside.mkv", pictures));
    ASSERT_TRUE(input);
    input->seek(input->get_frames() + 10, false);
    EXPECT_EQ(input->get_position(), input->get_frames() - 1);
    EXPECT_TRUE(input->fetch()->get_image());
}

}  // namespace
