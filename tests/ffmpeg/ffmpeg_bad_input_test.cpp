// Files the ffmpeg input cannot serve are refused with a reason, and files
// cut short open with exactly the frames FFmpeg itself reads from them.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"
#include "tessane/picture_limit.hpp"
#include "corvane/cv/store_type.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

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

// Recordings joined at their bytes, whose clock goes back, repeats or jumps
// by two hours at the join (MPEG-TS holds any such clock). The frames are
// the pictures FFmpeg decodes, in its order, at times that only go forward
// (durations never negative), and a copy's clock goes forward too.
TEST(ffmpeg_bad_input, clocks_that_go_back_repeat_or_jump_keep_the_decoders_order) {
    const std::string segment = "testsrc2=size=160x120:rate=25:duration=2";
    const std::string h264 = " -c:v libx264 -bf 2 -g 25 -f mpegts";
    const std::string first = clips::make("clock_first.ts", "-f lavfi -i " + segment + h264);
    const std::string later = clips::make("clock_later.ts", "-f lavfi -i " + segment + ",hue=h=90" + h264 + " -output_ts_offset 1.02");
    const std::string hours = clips::make("clock_hours.ts", "-f lavfi -i " + segment + ",hue=h=90" + h264 + " -output_ts_offset 7200");
    ASSERT_FALSE(first.empty() || later.empty() || hours.empty());
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"back", clips::joined({first, later}, "clock_back.ts")},
        {"repeat", clips::joined({first, first}, "clock_repeat.ts")},
        {"hours", clips::joined({first, hours}, "clock_hours_later.ts")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> oracle = clips::frame_md5s(c.file);
        ASSERT_EQ(clips::probe(c.file, "v:0", "nb_read_frames"), std::to_string(oracle.size()));
        const cv::input_ptr input = open(c.file);
        ASSERT_TRUE(input) << vesk::brevane::last_refusal();
        ASSERT_EQ(input->get_frames(), static_cast<int>(oracle.size()));
        std::vector<int> wrong;
        double last_end = 0;
        for (int k = 0; k < input->get_frames(); ++k) {
            input->seek(k, false);
            const cv::frame_ptr frame = input->fetch();
            if (clips::md5_of(frame->get_image()) != oracle[static_cast<std::size_t>(k)]) wrong.push_back(k);
            EXPECT_GE(frame->get_pts(), last_end - 1e-9) << "frame " << k;
            EXPECT_GT(frame->get_duration(), 0.0) << "frame " << k;
            last_end = frame->get_pts() + frame->get_duration();
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong in order, first frame " << wrong.front();
        std::mt19937 random(7);
        std::uniform_int_distribution<int> any_frame(0, input->get_frames() - 1);
        wrong.clear();
        for (int i = 0; i < 30; ++i) {
            const int k = any_frame(random);
            input->seek(k, false);
            if (clips::md5_of(input->fetch()->get_image()) != oracle[static_cast<std::size_t>(k)]) wrong.push_back(k);
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 30 seeks wrong, first frame " << wrong.front();

        const std::string copy = clips::scratch() + "/clock_" + c.name + ".mp4";
        std::string errors, listed;
        ASSERT_TRUE(clips::corvane("copy '" + c.file + "' '" + copy + "'", &errors)) << errors;
        ASSERT_TRUE(clips::run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + copy + "'", &listed));
        std::istringstream lines(listed);
        std::vector<double> times;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) times.push_back(std::atof(line.c_str()));
        EXPECT_EQ(times.size(), oracle.size());
        for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << "copied frame " << i;
    }
}

// Frames whose times go back or repeat are written one after another all
// the same: each at its position's time, or a frame after the last, where
// its own would not go forward (as FFmpeg's muxers would have it, without
// their refusal). The stream in the file only goes forward.
TEST(ffmpeg_bad_input, a_store_given_times_that_go_back_writes_them_forward) {
    const cv::input_ptr input = open(clips::make("clock_source.mkv", pictures));
    ASSERT_TRUE(input);
    const double given[] = {0, 0.04, 0.08, 0.04, 0.04, 0.12, 0.0, 0.36, 0.4, 0.4};
    for (const char* extension : {"mp4", "mkv", "ts"}) {
        SCOPED_TRACE(extension);
        const std::string file = clips::scratch() + "/clock_written." + extension;
        cv::store_ptr store;
        for (int k = 0; k < static_cast<int>(std::size(given)); ++k) {
            input->seek(k, false);
            cv::frame_ptr frame(new cv::frame_type(*input->fetch()));
            frame->set_pts(given[k]);
            if (!store) {
                store = cv::create_store(file, frame);
                ASSERT_TRUE(store && store->init()) << cv::last_error();
            }
            ASSERT_TRUE(store->push(frame)) << cv::last_error();
        }
        ASSERT_TRUE(cv::completed(*store)) << cv::last_error();
        std::string listed;
        ASSERT_TRUE(clips::run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + file + "'", &listed));
        std::istringstream lines(listed);
        std::vector<double> times;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) times.push_back(std::atof(line.c_str()));
        ASSERT_EQ(times.size(), std::size(given));
        for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << "frame " << i;
        // Times that went forward are kept.
        EXPECT_NEAR(times[7] - times[0], 0.36, 0.001);
    }
}
