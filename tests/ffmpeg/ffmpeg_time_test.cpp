// Time kept, on one table of clips made by the ffmpeg command in every family
// that puts a frame's number or time at risk: constant rates a container
// rounds, a variable rate, captures that start mid-GOP, intra refresh with
// no keyframe after the first, damage, and sound longer than or ahead of
// the pictures. Frame k is the picture FFmpeg decodes k-th, in order, after
// any seek and after a fresh open, and there are exactly as many frames as
// `ffprobe -count_frames` counts.
#include "clips.hpp"
#include "brevane/refusal.hpp"
#include "ffmpeg_input.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <algorithm>
#include <random>
#include <sstream>

namespace cv = vesk::corvane::cv;

namespace {

std::string pictures(const std::string& rate, const std::string& seconds) {
    return "-f lavfi -i testsrc2=size=160x120:rate=" + rate + ":duration=" + seconds;
}
std::string sound(const std::string& seconds) {
    return " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + seconds;
}

enum class edit { none, tail, damage };

struct time_case {
    const char* name;
    const char* file;
    std::string arguments;
    edit made_by = edit::none;  // what is done to the file ffmpeg made
    // How the oracle decodes: the input decodes pictures this small on one thread.
    const char* decoding = "";
    bool to_webm = false;  // copied to WebM as well as MP4
    bool variable_rate = false;
    double copy_length = 0;  // a copy's length when the sound outlasts the pictures' span
    // The input's query: damage inside an MP4's packets is seen by the scan, not the index.
    const char* query = "";
};

void PrintTo(const time_case& c, std::ostream* out) { *out << c.name; }

const std::string h264 = " -c:v libx264 -bf 2 -g 50";

const time_case time_cases[] = {
    {"cfr_25_mkv", "cfr_25.mkv", pictures("25", "4") + sound("4") + h264 + " -c:a aac", edit::none, "", true},
    {"cfr_30_webm", "cfr_30.webm",
     pictures("30", "4") + sound("4") + " -c:v libvpx-vp9 -g 60 -deadline realtime -c:a libopus"},
    {"cfr_60_mkv", "cfr_60.mkv", pictures("60", "3") + sound("3") + h264 + " -c:a aac"},
    {"ntsc_mkv", "ntsc.mkv", pictures("30000/1001", "4") + h264},
    // 30 frames at 25 per second, then every third: times with gaps.
    {"variable_rate_mkv", "vfr.mkv",
     pictures("25", "8") + " -vf \"select='lt(n\\,30)+not(mod(n\\,3))'\" -fps_mode passthrough" + h264, edit::none, "",
     true, true},
    // Recordings that begin at a byte a third of the way in, as a capture does.
    {"ts_mid_gop_h264", "mid_gop_h264.ts", pictures("25", "6") + h264 + " -f mpegts", edit::tail},
    {"ts_mid_gop_mpeg2", "mid_gop_mpeg2.ts", pictures("25", "6") + " -c:v mpeg2video -bf 2 -g 15 -f mpegts", edit::tail},
    {"ts_mid_gop_hevc", "mid_gop_hevc.ts",
     pictures("25", "6") + " -c:v libx265 -x265-params keyint=50:log-level=error -bf 2 -f mpegts", edit::tail},
    {"intra_refresh_mkv", "intra_refresh.mkv", pictures("25", "4") + " -c:v libx264 -x264-params intra-refresh=1:keyint=20"},
    // 200 bytes inverted in the pictures' data: one packet gives no picture.
    {"damaged_mp4", "damaged.mp4", pictures("25", "10") + h264, edit::damage, "-threads 1", false, false, 0, "?index=scan"},
    {"sound_longer_mp4", "sound_longer.mp4", pictures("25", "4") + sound("5") + h264 + " -c:a aac", edit::none, "",
     false, false, 5.0},
    {"sound_first_mkv", "sound_first.mkv",
     "-itsoffset 0.5 " + pictures("25", "4") + sound("4.5") + h264 + " -c:a aac"},
    // 3 s ahead: past the pre-roll a seek decodes from, after which AAC's
    // noise generator does not give the same bits.
    {"sound_far_first_mkv", "sound_far_first.mkv",
     "-itsoffset 3 " + pictures("25", "4") + sound("7") + h264 + " -c:a aac"},
};

class time_test : public testing::TestWithParam<time_case> {
protected:
    void SetUp() override {
        const time_case& c = GetParam();
        const std::string made = clips::make(c.file, c.arguments);
        ASSERT_FALSE(made.empty()) << "ffmpeg cannot make " << c.file;
        file_ = c.made_by == edit::tail     ? clips::tail_copy(made, c.file, 1.0 / 3, 188)
                : c.made_by == edit::damage ? clips::damaged_copy(made, c.file, 0.3, 200)
                                            : made;
        oracle_ = clips::frame_md5s(file_, "rgb24", c.decoding);
        ASSERT_GT(oracle_.size(), 10u);
    }
    cv::input_ptr open() const { return cv::ffmpeg_input::open(vesk::brevane::to_wstring(file_ + GetParam().query)); }
    std::string picture(const cv::input_ptr& input, int k) const {
        input->seek(k, false);
        return clips::md5_of(input->fetch()->get_image());
    }

    std::string file_;
    std::vector<std::string> oracle_;
};

TEST_P(time_test, frames_are_the_pictures_ffmpeg_decodes_in_order_after_seeks_and_fresh_opens) {
    const cv::input_ptr input = open();
    ASSERT_TRUE(input) << vesk::brevane::last_refusal();
    ASSERT_EQ(clips::probe(file_, "v:0", "nb_read_frames"), std::to_string(oracle_.size()));
    ASSERT_EQ(input->get_frames(), static_cast<int>(oracle_.size()));
    std::vector<int> wrong;
    for (int k = 0; k < input->get_frames(); ++k)
        if (picture(input, k) != oracle_[static_cast<std::size_t>(k)]) wrong.push_back(k);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong in order, first frame " << wrong.front();

    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> any_frame(0, input->get_frames() - 1);
    wrong.clear();
    for (int i = 0; i < 100; ++i) {
        const int k = any_frame(random);
        if (picture(input, k) != oracle_[static_cast<std::size_t>(k)]) wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 100 seeks wrong, first frame " << wrong.front();

    wrong.clear();
    for (int i = 0; i < 8; ++i) {
        const int k = any_frame(random);
        const cv::input_ptr fresh = open();
        ASSERT_TRUE(fresh);
        ASSERT_EQ(fresh->get_frames(), input->get_frames());
        if (picture(fresh, k) != oracle_[static_cast<std::size_t>(k)]) wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 8 fresh opens wrong, first frame " << wrong.front();
}

double number_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size() + 3);
}

// One duration: the input's, the tool's and ffprobe's agree, each stream's
// beside it.
TEST_P(time_test, duration_is_ffprobes_everywhere) {
    std::string probed, json;
    ASSERT_TRUE(clips::run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file_ + "'", &probed));
    const double expected = std::atof(probed.c_str());
    ASSERT_GT(expected, 0.5);
    const cv::input_ptr input = open();
    ASSERT_TRUE(input);
    EXPECT_NEAR(input->get_duration(), expected, 0.001);
    ASSERT_TRUE(clips::run("'" CORVANE_BIN_DIR "/corvane' info '" + file_ + GetParam().query + "' --json", &json));
    EXPECT_NEAR(number_after(json, "duration"), expected, 0.001) << json;
    // The video's own span: frame 0's start to the last frame's end.
    const double video = number_after(json.substr(json.find("\"video\":")), "duration");
    input->seek(input->get_frames() - 1, false);
    const cv::frame_ptr last = input->fetch();
    EXPECT_NEAR(video, last->get_pts() + last->get_duration(), 0.001) << json;
}

struct probed_stream {
    double rate = 0, duration = 0;
    int frames = 0;
};

probed_stream probe_copy(const std::string& file) {
    std::string text;
    clips::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=avg_frame_rate,nb_read_frames "
               "-show_entries format=duration -of default=nw=1 '" + file + "'", &text);
    probed_stream found;
    int numerator = 0, denominator = 1;
    const std::size_t rate = text.find("avg_frame_rate=");
    if (rate != std::string::npos) std::sscanf(text.c_str() + rate, "avg_frame_rate=%d/%d", &numerator, &denominator);
    found.rate = denominator > 0 ? static_cast<double>(numerator) / denominator : 0;
    const std::size_t frames = text.find("nb_read_frames=");
    if (frames != std::string::npos) found.frames = std::atoi(text.c_str() + frames + 15);
    const std::size_t duration = text.find("duration=");
    if (duration != std::string::npos) found.duration = std::atof(text.c_str() + duration + 9);
    return found;
}

// Each picture's time as ffprobe lists it, from the first picture's.
std::vector<double> frame_times(const std::string& file) {
    std::string listed;
    clips::run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + file + "'", &listed);
    std::vector<double> times;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) times.push_back(std::atof(line.c_str()));
    for (std::size_t i = times.size(); i-- > 0;) times[i] -= times.front();
    return times;
}

// A copy keeps the pictures' times: the rate, the frames and the pictures'
// span within one frame of the source's, in MP4 and (two rows) WebM.
TEST_P(time_test, copies_keep_rate_frames_and_duration) {
    const cv::input_ptr input = open();
    ASSERT_TRUE(input);
    input->seek(input->get_frames() - 1, false);
    const cv::frame_ptr last = input->fetch();
    const double span = last->get_pts() + last->get_duration();
    const double frame = 1.0 / input->fps();
    std::vector<std::string> outputs{"mp4"};
    if (GetParam().to_webm) outputs.push_back("webm");
    for (const std::string& extension : outputs) {
        SCOPED_TRACE(extension);
        const std::string copy = clips::scratch() + "/" + GetParam().name + "." + extension;
        std::string errors;
        ASSERT_TRUE(clips::corvane("copy '" + file_ + GetParam().query + "' '" + copy + "'", &errors)) << errors;
        const probed_stream out = probe_copy(copy);
        EXPECT_EQ(out.frames, input->get_frames());
        EXPECT_NEAR(out.duration, GetParam().copy_length > 0 ? GetParam().copy_length : span, frame);
        if (GetParam().variable_rate) {
            // Each picture within a millisecond, the source's tick, of its time.
            const std::vector<double> source = frame_times(file_), copied = frame_times(copy);
            ASSERT_EQ(copied.size(), source.size());
            int off = 0;
            for (std::size_t i = 0; i < source.size(); ++i) off += std::fabs(copied[i] - source[i]) > 0.0011;
            EXPECT_EQ(off, 0);
        } else {
            // The source's rate, off by less than a frame over the whole span;
            // a picture the decoder never gave leaves its gap.
            EXPECT_NEAR(out.rate, input->fps(), 1.0 / span + (input->fps() - input->get_frames() / span));
        }
    }
}

// The sound, frame after frame in order, is FFmpeg's s16 decode from the
// first picture's time on: placed by the timestamps (within the container's
// tick: Matroska's millisecond leaves Opus's pre-skip half a tick out),
// every sample the same, and silence past the sound's end.
class time_sound_test : public time_test {};

std::vector<time_case> cases_with_sound() {
    std::vector<time_case> cases;
    for (const time_case& c : time_cases)
        if (c.arguments.find("sine=") != std::string::npos) cases.push_back(c);
    return cases;
}

TEST_P(time_sound_test, in_order_is_ffmpegs_decode) {
    const clips::sound expected = clips::decode_s16(file_);
    ASSERT_EQ(expected.channels, 1);
    const cv::input_ptr input = open();
    ASSERT_TRUE(input && input->has_audio());
    std::vector<std::int16_t> carried;
    for (int k = 0; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const std::vector<std::int16_t> block = clips::samples_of(input->fetch());
        carried.insert(carried.end(), block.begin(), block.end());
    }
    ASSERT_GT(carried.size(), 2000u);
    const auto differing_from = [&](long from) {
        std::vector<std::int16_t> wanted(expected.samples.begin() + from, expected.samples.end());
        wanted.resize(carried.size(), 0);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < carried.size(); ++i) differing += carried[i] != wanted[i];
        return differing;
    };
    // The time FFmpeg gives the first decoded sound, after the codec's pre-skip.
    std::string sound_start;
    ASSERT_TRUE(clips::run("ffprobe -v error -select_streams a:0 -show_entries frame=pts_time -read_intervals %+#1 "
                           "-of csv=p=0 '" + file_ + "'", &sound_start));
    const double lead = clips::start_time(file_, "v:0") - std::atof(sound_start.c_str());
    const long placed = std::lround(lead * expected.rate), tick = expected.rate / 1000;
    long best = placed;
    std::size_t fewest = carried.size() + 1;
    for (long from = std::max(0L, placed - tick); from <= placed + tick; ++from) {
        if (static_cast<std::size_t>(from) >= expected.samples.size()) break;
        const std::size_t differing = differing_from(from);
        if (differing < fewest) {
            fewest = differing;
            best = from;
        }
    }
    EXPECT_EQ(fewest, 0u) << "of " << carried.size() << " samples from sample " << best << " (the timestamps say "
                          << placed << ")";
}

INSTANTIATE_TEST_SUITE_P(clips, time_test, testing::ValuesIn(time_cases),
                         [](const testing::TestParamInfo<time_case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(clips, time_sound_test, testing::ValuesIn(cases_with_sound()),
                         [](const testing::TestParamInfo<time_case>& info) { return std::string(info.param.name); });

// A movie's sound copied alone is every sample FFmpeg decodes, the ones after
// the last picture too.
TEST(time_sound, is_carried_to_its_end) {
    const time_case& longer = time_cases[10];
    ASSERT_STREQ(longer.name, "sound_longer_mp4");
    const std::string file = clips::make(longer.file, longer.arguments);
    const std::string flac = clips::scratch() + "/sound_longer.flac";
    std::string errors;
    // 16-bit as FFmpeg's s16 decode converts it.
    ASSERT_TRUE(clips::corvane("copy '" + file + "?sample=pcm16' '" + flac + "'", &errors)) << errors;
    const clips::sound expected = clips::decode_s16(file), copied = clips::decode_s16(flac);
    // The container's 5 s; FFmpeg's decode goes on into the encoder's padding.
    ASSERT_EQ(copied.samples.size(), 48000u * 5);
    ASSERT_GE(expected.samples.size(), copied.samples.size());
    EXPECT_TRUE(std::equal(copied.samples.begin(), copied.samples.end(), expected.samples.begin()));
}

// A cut by time keeps the source's rate, though its first frame's sound is cut short.
TEST(time_cuts, keep_the_sources_rate) {
    const time_case& webm = time_cases[1];
    ASSERT_STREQ(webm.name, "cfr_30_webm");
    const std::string file = clips::make(webm.file, webm.arguments);
    const std::string cut = clips::scratch() + "/cut_30.mp4";
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + file + "' '" + cut + "' --start 1s --duration 2s", &errors)) << errors;
    const probed_stream out = probe_copy(cut);
    EXPECT_DOUBLE_EQ(out.rate, 30.0);
    EXPECT_NEAR(out.duration, 2.0, 1.0 / 30);
}

}  // namespace
