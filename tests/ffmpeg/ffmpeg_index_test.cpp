// The packet table from an MP4/MOV file's own sample tables equals the one a
// scan of its packets gives, packet for packet, and is the input's by
// default; a file whose index claims more than it holds, or one of a kind
// the index is not trusted for, is scanned, and the input counts the frames
// FFmpeg decodes from it.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"
#include "ffmpeg_mp4_index.hpp"
#include "ffmpeg_packets.hpp"
#include "ffmpeg_protocols.hpp"

#include <gtest/gtest.h>

namespace cv = vesk::corvane::cv;

namespace {

const std::string pictures = "-f lavfi -i testsrc2=size=96x64:rate=25:duration=";
const std::string sound = " -f lavfi -i sine=frequency=300:sample_rate=44100:duration=";

int best_video(AVFormatContext& context) { return av_find_best_stream(&context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0); }

struct index_case {
    const char* file;
    std::string arguments;
};

const index_case trusted[] = {
    {"index_b_frames.mp4", pictures + "4" + sound + "4 -c:v libx264 -bf 3 -g 30 -c:a aac"},
    {"index_faststart.mp4", pictures + "3 -c:v libx264 -bf 2 -g 12 -movflags +faststart"},
    {"index_no_b_frames.mov", pictures + "3" + sound + "3 -c:v libx264 -bf 0 -g 25 -c:a pcm_s16le"},
    {"index_open_gop.mov", pictures + "4 -c:v libx264 -bf 3 -g 40 -x264-params open-gop=1"},
    {"index_mpeg4.mp4", pictures + "3 -c:v mpeg4 -bf 2 -g 20"},
};

TEST(ffmpeg_index, the_tables_of_an_mp4_index_equal_the_scan) {
    for (const index_case& c : trusted) {
        SCOPED_TRACE(c.file);
        const std::string file = clips::make(c.file, c.arguments);
        ASSERT_FALSE(file.empty());
        const cv::ffmpeg_location where = cv::ffmpeg_file_location(file);
        cv::input_context indexed = cv::open_demuxer(where), scanned = cv::open_demuxer(where);
        ASSERT_TRUE(indexed && scanned);
        const int video = best_video(*indexed);
        cv::packet_table from_index;
        ASSERT_TRUE(cv::table_from_mp4_index(*indexed, video, file, from_index));
        std::vector<cv::packet_table> from_scan;
        ASSERT_TRUE(cv::scan_packets(*scanned, {video}, from_scan));
        ASSERT_EQ(from_index.size(), from_scan.front().size());
        int differ = 0;
        for (std::size_t i = 0; i < from_index.size(); ++i)
            if (from_index[i] != from_scan.front()[i] && differ++ < 3)
                ADD_FAILURE() << "packet " << i << ": pts " << from_index[i].pts << " / " << from_scan.front()[i].pts
                              << ", dts " << from_index[i].dts << " / " << from_scan.front()[i].dts << ", duration "
                              << from_index[i].duration << " / " << from_scan.front()[i].duration << ", key "
                              << from_index[i].key << " / " << from_scan.front()[i].key;
        // By default the input takes the index, and counts the frames ffmpeg decodes.
        const auto input = boost::dynamic_pointer_cast<cv::ffmpeg_input>(cv::ffmpeg_input::open(vesk::brevane::to_wstring(file)));
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->table_from_index());
        EXPECT_EQ(input->get_frames(), static_cast<int>(clips::frame_md5s(file).size()));
        const auto scanning = boost::dynamic_pointer_cast<cv::ffmpeg_input>(
            cv::ffmpeg_input::open(vesk::brevane::to_wstring(file + "?index=scan")));
        ASSERT_TRUE(scanning);
        EXPECT_FALSE(scanning->table_from_index());
        EXPECT_EQ(scanning->get_frames(), input->get_frames());
        EXPECT_DOUBLE_EQ(scanning->get_duration(), input->get_duration());
    }
}

// A file cut short whose sample tables (at the front) still claim every
// sample; Matroska, whose cues list keyframes only; a fragmented MP4, whose
// samples are learned as it is read; a variable-rate MP4.
TEST(ffmpeg_index, files_the_index_does_not_serve_are_scanned) {
    const std::string whole = clips::make("index_cut.mp4", pictures + "4 -c:v libx264 -bf 2 -g 25 -movflags +faststart");
    const std::string cut = clips::truncated_copy(whole, "index_cut_short.mp4", 0.6);
    const std::string files[] = {
        cut,
        clips::make("index_cues.mkv", pictures + "3 -c:v libx264 -bf 2 -g 25"),
        clips::make("index_fragments.mp4", pictures + "3 -c:v libx264 -g 25 -movflags +frag_keyframe+empty_moov"),
        clips::make("index_variable_rate.mp4",
                    pictures + "6 -vf \"select='lt(n\\,30)+not(mod(n\\,3))'\" -fps_mode passthrough -c:v libx264 -bf 2 -g 30"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const cv::ffmpeg_location where = cv::ffmpeg_file_location(file);
        cv::input_context context = cv::open_demuxer(where);
        ASSERT_TRUE(context);
        cv::packet_table table;
        EXPECT_FALSE(cv::table_from_mp4_index(*context, best_video(*context), file, table));
        const auto input = boost::dynamic_pointer_cast<cv::ffmpeg_input>(
            cv::ffmpeg_input::open(vesk::brevane::to_wstring(file)));
        ASSERT_TRUE(input) << vesk::brevane::last_refusal();
        EXPECT_FALSE(input->table_from_index());
        const std::vector<std::string> oracle = clips::frame_md5s(file);
        ASSERT_EQ(input->get_frames(), static_cast<int>(oracle.size()));
        input->seek(input->get_frames() - 1, false);
        EXPECT_EQ(clips::md5_of(input->fetch()->get_image()), oracle.back());
    }
    vesk::brevane::clear_refusal();
    EXPECT_FALSE(cv::ffmpeg_input::open(vesk::brevane::to_wstring(whole + "?index=cues")));
    EXPECT_NE(vesk::brevane::last_refusal().find("index=cues is neither scan nor container"), std::string::npos);
}

}  // namespace
