// The sound of the ffmpeg input against FFmpeg's own s16 decoding: blocks
// tile the stream sample for sample, in order and after random seeks, with
// sound alone and beside pictures, and sound that starts late is preceded by
// silence.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace cv = vesk::corvane::cv;

namespace {

const std::string noise = "-f lavfi -i anoisesrc=seed=1:color=pink:sample_rate=";
const std::string tones = "-f lavfi -i aevalsrc='0.3*sin(440*2*PI*t)+0.2*sin(1234*2*PI*t)':sample_rate=";

struct sound_case {
    const char* name;
    const char* file;
    std::string arguments;
    const char* query;
    int fps;                 // frames per second the input gives
    double seconds;          // the length an MP4 edit list gives its sound; 0: as the decoder gives
    bool with_pictures;
    // Least signal to difference after seeks in dB; 0: exact. AAC's noise
    // substitution and Opus never settle to the same bits; -1: not checked
    // (noise that AAC codes as noise differs as much as it is loud).
    double seek_snr;
};

void PrintTo(const sound_case& c, std::ostream* out) { *out << c.name; }

const sound_case sound_cases[] = {
    {"aac_m4a", "aac.m4a", noise + "48000:duration=3 -ac 2 -c:a aac", "", 25, 3, false, -1},
    {"aac_tones_m4a", "aac_tones.m4a", tones + "48000:duration=3 -ac 2 -c:a aac", "", 25, 3, false, 60},
    {"mp3", "sound.mp3", noise + "44100:duration=3 -c:a libmp3lame", "", 25, 0, false, 0},
    {"opus_webm", "opus.webm", noise + "48000:duration=3 -ac 2 -c:a libopus", "", 25, 0, false, 30},
    {"flac_mkv", "flac.mkv", noise + "44100:duration=3 -c:a flac", "?fps=50", 50, 0, false, 0},
    {"vorbis_ogg", "vorbis.ogg", noise + "44100:duration=3 -ac 2 -c:a libvorbis", "", 25, 0, false, 0},
    {"aac_44100_ts", "aac_44100.ts", tones + "44100:duration=3 -ac 2 -c:a aac -f mpegts", "", 25, 0, false, 60},
    {"beside_pictures_mp4", "beside_pictures.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3 " + tones + "48000:duration=3 -c:v libx264 -bf 3 -c:a aac",
     "", 30, 3, true, 45},
    {"late_by_half_a_second_mkv", "late.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -itsoffset 0.5 " + tones +
         "44100:duration=2 -c:v libx264 -c:a aac",
     "", 25, 0, true, 45},
};

class sound_test : public testing::TestWithParam<sound_case> {
protected:
    void SetUp() override {
        file_ = clips::make(GetParam().file, GetParam().arguments);
        ASSERT_FALSE(file_.empty()) << "ffmpeg cannot make " << GetParam().file;
        oracle_ = clips::decode_s16(file_);
        ASSERT_GT(oracle_.samples.size(), 1000u);
        // Sound before its start is silence; the oracle gives the stream from its first sample.
        const double lead = clips::start_time(file_, "a:0") - clips::start_time(file_, "v:0");
        if (GetParam().with_pictures && lead > 0) oracle_.samples.insert(oracle_.samples.begin(), static_cast<std::size_t>(std::llround(lead * oracle_.rate)) * oracle_.channels, 0);
        // A decoder may give a last frame in full where the file ends the sound before.
        const std::size_t declared = static_cast<std::size_t>(std::llround(GetParam().seconds * oracle_.rate)) * oracle_.channels;
        if (declared > 0 && oracle_.samples.size() > declared) oracle_.samples.resize(declared);
        input_ = cv::ffmpeg_input::open(vesk::brevane::to_wstring(file_ + GetParam().query));
        ASSERT_TRUE(input_) << vesk::brevane::last_refusal();
        ASSERT_TRUE(input_->has_audio());
    }

    // The oracle's samples of frame k, zeros past its end.
    std::vector<std::int16_t> expected(int k) const {
        const std::int64_t rate = oracle_.rate, fps = GetParam().fps;
        const std::int64_t start = k * rate / fps, end = (k + 1) * rate / fps;
        std::vector<std::int16_t> samples(static_cast<std::size_t>((end - start) * oracle_.channels), 0);
        const std::int64_t available = static_cast<std::int64_t>(oracle_.samples.size()) / oracle_.channels;
        for (std::int64_t s = start; s < std::min(end, available); ++s)
            for (int c = 0; c < oracle_.channels; ++c)
                samples[static_cast<std::size_t>((s - start) * oracle_.channels + c)] =
                    oracle_.samples[static_cast<std::size_t>(s * oracle_.channels + c)];
        return samples;
    }

    // Frames of sound alone end with the last sample: the last block is shorter.
    std::vector<std::int16_t> fetched(int k) {
        input_->seek(k, false);
        std::vector<std::int16_t> samples = clips::samples_of(input_->fetch());
        return samples;
    }

    std::string file_;
    clips::sound oracle_;
    cv::input_ptr input_;
};

TEST_P(sound_test, blocks_in_order_are_ffmpegs_samples) {
    const auto audio = input_->fetch()->get_audio();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frequency(), oracle_.rate);
    EXPECT_EQ(audio->channels(), oracle_.channels);
    EXPECT_EQ(input_->fps(), GetParam().fps);
    if (!input_->has_video()) {
        const std::int64_t total = static_cast<std::int64_t>(oracle_.samples.size()) / oracle_.channels;
        EXPECT_EQ(input_->get_frames(), (total * GetParam().fps + oracle_.rate - 1) / oracle_.rate);
    }
    std::vector<int> wrong;
    for (int k = 0; k < input_->get_frames(); ++k) {
        std::vector<std::int16_t> want = expected(k), got = fetched(k);
        if (!input_->has_video()) want.resize(got.size());
        if (got != want) wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " frames differ, the first " << wrong.front();
}

// Where the decoder's state settles within the pre-roll the samples are the
// same as in order; where it never does they are the same sound, closely.
// Noise that AAC codes as noise is another noise after a seek, so that row
// is left out here (aac_tones_m4a checks AAC's seeks).
class sound_seek_test : public sound_test {};

std::vector<sound_case> cases_checked_after_seeks() {
    std::vector<sound_case> cases;
    for (const sound_case& c : sound_cases)
        if (c.seek_snr >= 0) cases.push_back(c);
    return cases;
}

TEST_P(sound_seek_test, random_seeks_give_the_same_samples) {
    std::mt19937 random(1312);
    std::uniform_int_distribution<int> any_frame(0, input_->get_frames() - 1);
    std::vector<int> wrong;
    double worst = 1e9;
    for (int i = 0; i < 300; ++i) {
        const int k = any_frame(random);
        std::vector<std::int16_t> want = expected(k), got = fetched(k);
        if (!input_->has_video()) want.resize(got.size());
        ASSERT_EQ(got.size(), want.size());
        if (got != want) wrong.push_back(k);
        double signal = 0, error = 0;
        for (std::size_t s = 0; s < got.size(); ++s) {
            signal += double(want[s]) * want[s];
            error += (double(got[s]) - want[s]) * (double(got[s]) - want[s]);
        }
        if (signal > 0) worst = std::min(worst, 10 * std::log10(signal / std::max(error, 1e-9)));
    }
    if (GetParam().seek_snr == 0)
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 300 differ, the first frame " << wrong.front();
    else
        EXPECT_GT(worst, GetParam().seek_snr) << "dB signal to difference; " << wrong.size() << " of 300 differ";
}

INSTANTIATE_TEST_SUITE_P(sounds, sound_test, testing::ValuesIn(sound_cases),
                         [](const testing::TestParamInfo<sound_case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(sounds, sound_seek_test, testing::ValuesIn(cases_checked_after_seeks()),
                         [](const testing::TestParamInfo<sound_case>& info) { return std::string(info.param.name); });

}  // namespace
