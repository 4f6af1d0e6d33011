// Batches of frames from the ffmpeg input asked for in ways that go wrong:
// positions and times outside the clip are refused with the range, and a
// million positions into a short clip decode each frame once; the threads
// decoding starts, and when.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>

namespace cv = vesk::corvane::cv;

namespace {

const std::string short_clip =
    "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -c:v libx264 -bf 2 -g 25 -keyint_min 25 -sc_threshold 0";

boost::shared_ptr<cv::ffmpeg_input> open_clip() {
    const std::string file = clips::make("batch_100.mp4", short_clip);
    return boost::dynamic_pointer_cast<cv::ffmpeg_input>(cv::ffmpeg_input::open(vesk::brevane::to_wstring(file)));
}

TEST(ffmpeg_batch, positions_and_times_outside_the_clip_are_refused_with_the_range) {
    const auto input = open_clip();
    ASSERT_TRUE(input);
    ASSERT_EQ(input->get_frames(), 100);
    std::vector<cv::frame_ptr> frames;
    const struct {
        std::vector<int> positions;
        const char* reason;
    } cases[] = {
        {{3, 100, 7}, "frame 100 is outside 0..99 (100 frames)"},
        {{-1}, "frame -1 is outside 0..99"},
    };
    for (const auto& c : cases) {
        vesk::brevane::clear_refusal();
        EXPECT_FALSE(input->frames_at(c.positions, frames));
        EXPECT_TRUE(frames.empty());
        EXPECT_NE(vesk::brevane::last_refusal().find(c.reason), std::string::npos) << vesk::brevane::last_refusal();
    }
    EXPECT_FALSE(input->frames_in_range(90, 110, 1, frames));
    EXPECT_NE(vesk::brevane::last_refusal().find("frame 109 is outside 0..99"), std::string::npos);
    EXPECT_FALSE(input->frames_in_range(0, 10, 0, frames));
    EXPECT_NE(vesk::brevane::last_refusal().find("step other than 0"), std::string::npos);
    for (const double time : {-0.01, 4.0, 1e300, std::nan("")}) {
        EXPECT_FALSE(input->frames_at_times({1.0, time}, frames)) << time;
        EXPECT_NE(vesk::brevane::last_refusal().find("the input's frames span 0..4 s"), std::string::npos)
            << vesk::brevane::last_refusal();
    }
    // Nothing asked, nothing made; an empty range likewise.
    EXPECT_TRUE(input->frames_at({}, frames));
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(input->frames_in_range(10, 10, 1, frames));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(input->repositions(), 0);
}

TEST(ffmpeg_batch, a_million_positions_into_a_short_clip_decode_each_frame_once) {
    const auto input = open_clip();
    ASSERT_TRUE(input);
    const std::vector<std::string> oracle = clips::frame_md5s(clips::make("batch_100.mp4", short_clip));
    ASSERT_EQ(oracle.size(), 100u);
    std::vector<int> positions(1000000);
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>((i * 7919) % 100);
    int made = 0;
    std::size_t places_given = 0;
    const bool done = input->for_frames_at(
        positions,
        [&](const cv::frame_ptr& frame, const std::size_t* places, std::size_t count) {
            ++made;
            places_given += count;
            EXPECT_EQ(clips::md5_of(frame->get_image()), oracle[static_cast<std::size_t>(frame->get_position())]);
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(positions[places[i]], frame->get_position());
            return true;
        });
    EXPECT_TRUE(done) << vesk::brevane::last_refusal();
    EXPECT_EQ(made, 100);
    EXPECT_EQ(places_given, positions.size());
    // One start from the first keyframe, then decoding on.
    EXPECT_EQ(input->repositions(), 1);

    // The frames of duplicates are frames of their own over one picture.
    std::vector<cv::frame_ptr> frames;
    ASSERT_TRUE(input->frames_at({42, 17, 42}, frames));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[0], frames[2]);
    EXPECT_EQ(frames[0]->get_image(), frames[2]->get_image());
    EXPECT_EQ(frames[1]->get_position(), 17);
}

// A sink that says no stops the batch; the input is fine for the next one.
TEST(ffmpeg_batch, a_sink_that_stops_ends_the_batch) {
    const auto input = open_clip();
    ASSERT_TRUE(input);
    int made = 0;
    EXPECT_FALSE(input->for_frames_at({5, 60, 80}, [&](const cv::frame_ptr&, const std::size_t*, std::size_t) {
        ++made;
        return vesk::brevane::refuse("enough");
    }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(vesk::brevane::last_refusal(), "enough");
    std::vector<cv::frame_ptr> frames;
    EXPECT_TRUE(input->frames_at({80, 5}, frames));
}

int threads_running() {
    int count = 0;
    for (auto it = boost::filesystem::directory_iterator("/proc/self/task"); it != boost::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// One decoder, the default, starts no thread; more run threads of their own
// only while a batch runs. ?decoders=N sets the default of the input. With
// 20 stretches the decoders wait for the first to be handed out, so all are
// running while it is.
TEST(ffmpeg_batch, decoders_run_threads_only_when_asked_and_only_during_the_batch) {
    const std::string file = clips::make(
        "batch_gop_5.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -c:v libx264 -g 5 -keyint_min 5 -sc_threshold 0");
    std::vector<int> one_a_stretch;
    for (int k = 2; k < 100; k += 5) one_a_stretch.push_back(k);
    for (const char* uri_tail : {"", "?decoders=3"}) {
        const cv::input_ptr input = cv::ffmpeg_input::open(vesk::brevane::to_wstring(file + uri_tail));
        ASSERT_TRUE(input);
        const int before = threads_running();
        ASSERT_GE(before, 1);
        int during = 0;
        ASSERT_TRUE(input->for_frames_at(one_a_stretch, [&](const cv::frame_ptr& frame, const std::size_t*, std::size_t) {
            if (frame->get_position() == 2) during = threads_running();
            return true;
        }));
        EXPECT_EQ(during - before, *uri_tail ? 3 : 0) << uri_tail;
        EXPECT_EQ(threads_running(), before);
    }
    vesk::brevane::clear_refusal();
    EXPECT_FALSE(cv::ffmpeg_input::open(vesk::brevane::to_wstring(file + "?decoders=0")));
    EXPECT_NE(vesk::brevane::last_refusal().find("decoders"), std::string::npos) << vesk::brevane::last_refusal();
}

// Opening (and what `info` asks: the count, the properties) opens no
// decoder where nothing must be decoded to count the frames, so libavcodec's
// threads start with the first picture; a capture that starts mid-GOP is
// decoded at open to its first keyframe, and its decoder's threads start then.
TEST(ffmpeg_batch, an_open_starts_decoder_threads_only_where_it_must_decode) {
    const std::string clean = clips::make("threads_at_open.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i "
                                                                 "sine=duration=2 -c:v libx264 -bf 2 -g 25 -c:a aac");
    const std::string made = clips::make("threads_at_open.ts", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                                                               "-c:v libx264 -bf 2 -g 50 -f mpegts");
    ASSERT_FALSE(clean.empty() || made.empty());
    const std::string mid_gop = clips::tail_copy(made, "threads_at_open.ts", 0.3, 188);
    const int before = threads_running();
    {
        const cv::input_ptr input = cv::ffmpeg_input::open(vesk::brevane::to_wstring(clean + "?threads=4"));
        ASSERT_TRUE(input);
        EXPECT_EQ(input->get_frames(), 50);
        EXPECT_TRUE(input->has_audio());
        EXPECT_FALSE(input->properties().empty());
        EXPECT_EQ(threads_running(), before);
        input->seek(10, false);
        EXPECT_TRUE(input->fetch()->get_image());
        EXPECT_GT(threads_running(), before);
    }
    EXPECT_EQ(threads_running(), before);
    const cv::input_ptr capture = cv::ffmpeg_input::open(vesk::brevane::to_wstring(mid_gop + "?threads=4"));
    ASSERT_TRUE(capture);
    EXPECT_GT(threads_running(), before);
}

}  // namespace

namespace {

// A stepped range, up or down, as Python's clip[a:b:s] asks for it, decodes
// each GOP it touches once: from its keyframe on, no picture twice.
TEST(ffmpeg_batch, a_stepped_range_decodes_each_gop_it_touches_once) {
    const std::string file = clips::make(
        "batch_gop_50.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=10 -c:v libx264 -bf 3 -g 50 -keyint_min 50 -sc_threshold 0");
    const std::vector<std::string> oracle = clips::frame_md5s(file);
    ASSERT_EQ(oracle.size(), 250u);
    const struct {
        int start, stop, step;
        int gops;                 // GOPs of 50 the range touches
        long long most_decoded;  // those GOPs' pictures up to the last frame asked
    } cases[] = {
        {100, 200, 5, 2, 96},     // 100..195: GOPs 100 and 150, decoded to 195 (and the B-frames it waits for)
        {199, 99, -5, 2, 100},    // 199..104, in two GOPs
        {-60, -1, 7, 2, 97},      // 190..246, GOPs 150 and 200
        {230, 240, 1, 1, 40},     // within GOP 200
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ":" + std::to_string(c.stop) + ":" + std::to_string(c.step));
        const auto input = boost::dynamic_pointer_cast<cv::ffmpeg_input>(cv::ffmpeg_input::open(vesk::brevane::to_wstring(file)));
        ASSERT_TRUE(input);
        const int count = input->get_frames();
        const int start = c.start < 0 ? c.start + count : c.start, stop = c.stop < 0 ? c.stop + count : c.stop;
        std::vector<int> positions;
        for (int k = start; c.step > 0 ? k < stop : k > stop; k += c.step) positions.push_back(k);
        const long long decoded_before = input->pictures_decoded();
        const int repositions_before = input->repositions();
        std::vector<cv::frame_ptr> frames;
        ASSERT_TRUE(input->frames_at(positions, frames)) << vesk::brevane::last_refusal();
        ASSERT_EQ(frames.size(), positions.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(clips::md5_of(frames[i]->get_image()), oracle[static_cast<std::size_t>(positions[i])]) << positions[i];
        EXPECT_LE(input->repositions() - repositions_before, c.gops);
        // The B-frames of the last frame's mini-GOP come with it: 4 at most.
        EXPECT_LE(input->pictures_decoded() - decoded_before, c.most_decoded + 4);
    }
}

}  // namespace
