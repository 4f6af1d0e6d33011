// The sndfile input against files made by sox and read back by libsndfile.
#include "sound_files.hpp"

#include <brevane/refusal.hpp>
#include <tessane/make_picture.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cv = vesk::corvane::cv;
namespace sf = sound_files;

namespace {

struct tiling_case {
    const char* name;
    int rate;
    int channels;
    const char* length;  // sox duration: seconds, or "Ns" for N sample frames
    const char* file;
    const char* query;
    int fps;
    int frames;
    int first_samples;
    int last_samples;
    const wchar_t* mime;
};

void PrintTo(const tiling_case& c, std::ostream* out) { *out << c.name; }

class frames_tile_the_file : public testing::TestWithParam<tiling_case> {};

TEST_P(frames_tile_the_file, in_order_and_exactly) {
    const tiling_case& c = GetParam();
    // The rate on both sides, so that a length in samples counts output samples.
    const std::string rate = " -r " + std::to_string(c.rate);
    ASSERT_TRUE(sf::sox(rate + " -n -b 16" + rate + " -c " + std::to_string(c.channels) + " " + c.file + " synth " +
                        c.length + " whitenoise vol 0.5"));  // no clipping in lossy codecs
    const sf::sound reference = sf::read(sf::path(c.file));
    ASSERT_GT(reference.info.frames, 0);

    const cv::input_ptr input = cv::create_input(sf::path(c.file) + c.query);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->get_uri(), vesk::brevane::to_wstring(sf::path(c.file) + c.query));
    EXPECT_EQ(input->get_mime_type(), c.mime);
    EXPECT_TRUE(input->has_audio());
    EXPECT_FALSE(input->has_video());
    EXPECT_TRUE(input->is_seekable());
    EXPECT_EQ(input->get_audio_streams(), 1);
    EXPECT_EQ(input->get_video_streams(), 0);
    EXPECT_EQ(input->get_width(), 0);
    EXPECT_EQ(input->get_height(), 0);
    EXPECT_EQ(input->fps(), c.fps);
    ASSERT_EQ(input->get_frames(), c.frames);
    // The sound's own length, not its frames' (the last frame may be short).
    EXPECT_DOUBLE_EQ(input->get_duration(), static_cast<double>(reference.info.frames) / c.rate);

    std::vector<short> joined;
    for (int k = 0; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const cv::frame_ptr frame = input->fetch();
        EXPECT_FALSE(frame->get_image());
        EXPECT_EQ(frame->get_position(), k);
        EXPECT_DOUBLE_EQ(frame->get_pts(), static_cast<double>(k) / c.fps);
        EXPECT_DOUBLE_EQ(frame->get_duration(), 1.0 / c.fps);
        const cv::audio_ptr audio = frame->get_audio();
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->format()->sample_format, L"pcm16");
        EXPECT_EQ(audio->frequency(), c.rate);
        EXPECT_EQ(audio->channels(), c.channels);
        if (k == 0) {
            EXPECT_EQ(audio->samples(), c.first_samples);
        }
        if (k == c.frames - 1) {
            EXPECT_EQ(audio->samples(), c.last_samples);
        }
        const auto* values = reinterpret_cast<const short*>(audio->data());
        joined.insert(joined.end(), values, values + audio->samples() * audio->channels());
    }
    // Every sample once, in order: no frame overlaps, skips or misplaces any.
    EXPECT_TRUE(joined == reference.samples);
}

// 22050 / 60 = 367.5 and 44100 / 7 = 6300: spans of floor((k + 1) r / f) - floor(k r / f).
INSTANTIATE_TEST_SUITE_P(
    sndfile, frames_tile_the_file,
    testing::Values(tiling_case{"wav_48k_1s", 48000, 2, "1", "a.wav", "", 25, 25, 1920, 1920, L"audio/wav"},
                    tiling_case{"flac_48k_short_last", 48000, 2, "48480s", "b.flac", "", 25, 26, 1920, 480, L"audio/flac"},
                    tiling_case{"wav_22050_at_60", 22050, 1, "22050s", "c.wav", "?fps=60", 60, 60, 367, 368, L"audio/wav"},
                    tiling_case{"aiff_3ch_at_7", 44100, 3, "10000s", "d.aiff", "?fps=7", 7, 2, 6300, 3700, L"audio/aiff"},
                    tiling_case{"upper_case_ogg", 8000, 1, "0.5", "e.OGG", "", 25, 13, 320, 160, L"audio/ogg"}),
    [](const testing::TestParamInfo<tiling_case>& info) { return std::string(info.param.name); });

struct seek_step {
    const char* operation;  // "seek", "seek+", "time", "time+"
    double argument;
    int frame;              // the frame it lands on
};

class seeking : public testing::TestWithParam<const char*> {};

// 3 s of noise at 22050 Hz and 60 fps: frame k starts at sample floor(367.5 k).
TEST_P(seeking, lands_on_the_right_samples) {
    const std::string file = std::string("noise.") + GetParam();
    ASSERT_TRUE(sf::sox("-n -b 16 -r 22050 -c 2 " + file + " synth 3 whitenoise vol 0.5"));
    const sf::sound reference = sf::read(sf::path(file));
    const cv::input_ptr input = cv::create_input(sf::path(file) + "?fps=60");
    ASSERT_TRUE(input);
    ASSERT_EQ(input->get_frames(), 180);

    const seek_step steps[] = {
        {"seek", 41, 41},    {"seek", 179, 179}, {"seek", 3, 3},     {"time", 1.5, 90},  {"time+", -0.26, 75},
        {"seek+", -70, 5},   {"seek", 400, 179}, {"seek", -9, 0},    {"time", 2.999, 179}, {"seek+", -1, 178},
    };
    for (const seek_step& step : steps) {
        const std::string what = std::string(step.operation) + " " + std::to_string(step.argument);
        const bool relative = step.operation[4] == '+';
        if (step.operation[0] == 's')
            input->seek(static_cast<int>(step.argument), relative);
        else
            input->seek_time(step.argument, relative);
        ASSERT_EQ(input->get_position(), step.frame) << what;
        const std::int64_t start = static_cast<std::int64_t>(std::floor(367.5 * step.frame));
        const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(367.5 * (step.frame + 1))),
                                                        reference.info.frames);
        const std::vector<short> expected(reference.samples.begin() + start * 2, reference.samples.begin() + end * 2);
        EXPECT_TRUE(sf::block_samples(*input) == expected) << what;
        // Fetching again without a seek reads the same samples.
        EXPECT_TRUE(sf::block_samples(*input) == expected) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(sndfile, seeking, testing::Values("wav", "flac", "ogg"));

// A file cut short while open: frames it can no longer fill are not made,
// with the reason; frames before the cut still come whole.
TEST(sndfile_input, a_file_that_shrinks_while_open_gives_no_short_frames) {
    ASSERT_TRUE(sf::sox("-n -b 16 -r 8000 -c 1 shrinking.wav synth 1 sine 300"));
    const cv::input_ptr input = cv::create_input(sf::path("shrinking.wav"));
    ASSERT_TRUE(input);
    ASSERT_EQ(input->get_frames(), 25);
    // 44 header bytes and 10.5 frames of 320 samples.
    ASSERT_EQ(::truncate(sf::path("shrinking.wav").c_str(), 44 + 2 * 3360), 0);
    input->seek(9, false);
    EXPECT_EQ(sf::block_samples(*input).size(), 320u);
    for (const int frame : {10, 11, 24}) {
        SCOPED_TRACE(frame);
        input->seek(frame, false);
        vesk::brevane::clear_refusal();
        EXPECT_FALSE(input->fetch());
        EXPECT_NE(cv::last_error().find(" of the 320 samples of frame " + std::to_string(frame)), std::string::npos)
            << cv::last_error();
    }
}

// Frames a caller let go are made again (frame, block and bytes), and never
// one a caller still holds in any part: each fetch carries its own samples.
TEST(sndfile_input, frames_are_made_again_only_once_let_go) {
    ASSERT_TRUE(sf::sox("-r 8000 -n -b 16 -r 8000 -c 2 recycled.wav synth 8040s whitenoise vol 0.5"));
    ASSERT_EQ(sf::read(sf::path("recycled.wav")).samples.size(), 16080u);
    const sf::sound reference = sf::read(sf::path("recycled.wav"));
    const cv::input_ptr input = cv::create_input(sf::path("recycled.wav") + "?fps=100");
    ASSERT_TRUE(input);
    const auto samples_of = [&](const cv::frame_ptr& frame) {
        const cv::audio_ptr audio = frame->get_audio();
        const short* values = reinterpret_cast<const short*>(audio->data());
        return std::vector<short>(values, values + audio->samples() * audio->channels());
    };
    const auto expected = [&](int position) {
        return std::vector<short>(reference.samples.begin() + position * 160, reference.samples.begin() + (position + 1) * 160);
    };
    input->seek(0, false);
    cv::frame_ptr held = input->fetch();
    const cv::frame_type* first = held.get();
    const unsigned char* first_bytes = held->get_audio()->data();
    input->seek(1, false);
    cv::frame_ptr second = input->fetch();
    EXPECT_NE(second.get(), first);
    EXPECT_EQ(samples_of(held), expected(0));
    // Let go: the next fetch takes the same frame and bytes, with the new samples and timing.
    held.reset();
    second.reset();
    input->seek(2, false);
    cv::frame_ptr again = input->fetch();
    EXPECT_TRUE(again.get() == first || again->get_audio()->data() == first_bytes)
        << "a frame let go was not made again";
    EXPECT_EQ(samples_of(again), expected(2));
    EXPECT_EQ(again->get_position(), 2);
    EXPECT_DOUBLE_EQ(again->get_pts(), 0.02);
    // A caller that keeps only the block keeps it whole; one that gave the
    // frame a picture of its own sees it dropped on the frame made again.
    const cv::audio_ptr kept_block = again->get_audio();
    const std::vector<short> kept_samples = samples_of(again);
    again->set_image(vesk::tessane::ts::make_picture<vesk::tessane::ts::r8g8b8>(2, 2));
    again.reset();
    for (int position = 3; position < 20; ++position) {
        input->seek(position, false);
        const cv::frame_ptr frame = input->fetch();
        EXPECT_NE(frame->get_audio(), kept_block);
        EXPECT_FALSE(frame->get_image());
        EXPECT_EQ(samples_of(frame), expected(position)) << position;
    }
    const short* kept_values = reinterpret_cast<const short*>(kept_block->data());
    EXPECT_EQ(std::vector<short>(kept_values, kept_values + 160), kept_samples);
    EXPECT_EQ(kept_samples, expected(2));
    // The last frame is shorter: a block of its own size.
    input->seek(100, false);
    const cv::frame_ptr last = input->fetch();
    EXPECT_EQ(last->get_audio()->samples(), 40);
    EXPECT_EQ(samples_of(last), std::vector<short>(reference.samples.begin() + 16000, reference.samples.end()));
}

// A tone 30 % past full scale, coded by FFmpeg's Vorbis and Opus encoders from
// floats (which keep the excess): decoded samples hold at the limits, as
// FFmpeg's own decoder gives them, and never wrap to the other extreme.
TEST(sndfile_input, lossy_audio_past_full_scale_clips) {
    for (const char* file : {"loud.ogg", "loud.opus"}) {
        SCOPED_TRACE(file);
        const std::string codec = std::string(file) == "loud.ogg" ? "libvorbis" : "libopus";
        const std::string encode = "cd '" + sf::scratch() + "' && ffmpeg -v error -y -f lavfi -i "
                                   "'aevalsrc=1.3*sin(2*PI*440*t):s=48000:d=0.5' -c:a " + codec + " " + file +
                                   " && ffmpeg -v error -y -i " + file + " -c:a pcm_s16le " + file + ".wav";
        ASSERT_EQ(std::system(encode.c_str()), 0);
        const sf::sound peer = sf::read(sf::path(std::string(file) + ".wav"));
        const cv::input_ptr input = cv::create_input(sf::path(file));
        ASSERT_TRUE(input);
        std::vector<short> ours;
        for (int k = 0; k < input->get_frames(); ++k) {
            input->seek(k, false);
            const std::vector<short> block = sf::block_samples(*input);
            ours.insert(ours.end(), block.begin(), block.end());
        }
        ASSERT_GE(ours.size(), 20000u);
        // The peer may place its first sample differently (encoder delay):
        // compare where both are at a limit, after lining the two up by the first peak.
        const auto first_peak = [](const std::vector<short>& samples) {
            return std::find(samples.begin(), samples.end(), 32767) - samples.begin();
        };
        const std::ptrdiff_t ours_peak = first_peak(ours), peer_peak = first_peak(peer.samples);
        ASSERT_LT(ours_peak, 2000);
        ASSERT_LT(peer_peak, 2000);
        int clipped = 0, wrapped = 0;
        for (std::ptrdiff_t i = 0; i + ours_peak < static_cast<std::ptrdiff_t>(ours.size()) &&
                                   i + peer_peak < static_cast<std::ptrdiff_t>(peer.samples.size());
             ++i) {
            const short mine = ours[i + ours_peak], theirs = peer.samples[i + peer_peak];
            if (theirs == 32767 || theirs == -32768) ++clipped;
            // A wrapped sample lands near the opposite extreme of the peer's.
            if ((theirs > 30000 && mine < -30000) || (theirs < -30000 && mine > 30000)) ++wrapped;
        }
        EXPECT_GT(clipped, 1000) << "the tone must reach the limits for this test to mean anything";
        EXPECT_EQ(wrapped, 0);
        const short highest = *std::max_element(ours.begin(), ours.end());
        const short lowest = *std::min_element(ours.begin(), ours.end());
        EXPECT_EQ(highest, 32767);
        EXPECT_EQ(lowest, -32768);
    }
}

struct properties_case {
    const char* file;
    const char* sox_options;
    const char* container;
    const char* codec;
    const char* sample_format;  // "" where the file stores no sample layout
};

// Each file's stored layout and exact length, as the input reports them.
TEST(sndfile_input, properties_tell_the_stored_format_and_exact_length) {
    const properties_case cases[] = {
        {"p16.wav", "-b 16", "wav", "pcm", "s16"},   {"p24.flac", "-b 24", "flac", "flac", "s24"},
        {"pf.wav", "-e floating-point -b 32", "wav", "pcm", "f32"},
        {"pu8.wav", "-e unsigned -b 8", "wav", "pcm", "u8"},
        {"pul.au", "-e mu-law", "au", "ulaw", ""},   {"pv.ogg", "", "ogg", "vorbis", ""},
        {"p16.aiff", "-b 16", "aiff", "pcm", "s16"},
    };
    for (const properties_case& c : cases) {
        SCOPED_TRACE(c.file);
        // A length that is no whole number of frames at any usual frame rate.
        ASSERT_TRUE(sf::sox(std::string("-r 22050 -n -r 22050 -c 3 ") + c.sox_options + " " + c.file + " synth 31487s sine 440"));
        const cv::input_ptr input = cv::create_input(sf::path(c.file));
        ASSERT_TRUE(input);
        EXPECT_EQ(input->module_name(), "sndfile");
        const cv::property_list list = input->properties();
        EXPECT_EQ(cv::property_value(list, "container"), c.container);
        EXPECT_EQ(cv::property_value(list, "audio.codec"), c.codec);
        EXPECT_EQ(cv::property_value(list, "audio.sample_rate"), "22050");
        EXPECT_EQ(cv::property_value(list, "audio.channels"), "3");
        EXPECT_EQ(cv::property_value(list, "audio.samples"), "31487");
        EXPECT_EQ(cv::property_value(list, "audio.sample_format"), c.sample_format);
        for (const cv::property& entry : list) EXPECT_FALSE(entry.value.empty()) << entry.key;
    }
}

TEST(sndfile_input, a_file_without_samples_has_no_frames) {
    ASSERT_TRUE(sf::sox("-n -b 16 -r 8000 -c 1 empty.wav trim 0 0"));
    const cv::input_ptr input = cv::create_input(sf::path("empty.wav"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->get_frames(), 0);
    EXPECT_EQ(input->get_duration(), 0.0);
    input->seek(0, false);
    const cv::audio_ptr audio = input->fetch()->get_audio();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->samples(), 0);
    EXPECT_EQ(audio->frequency(), 8000);
}

TEST(sndfile_input, refuses_what_it_cannot_read) {
    ASSERT_TRUE(sf::sox("-n -b 16 -r 48000 -c 2 good.wav synth 1 sine 440"));
    ASSERT_TRUE(sf::sox("-n -b 16 -r 48000 -c 2 good.flac synth 1 sine 440"));
    ASSERT_TRUE(sf::sox("-n -r 48000 -c 2 good.ogg synth 1 whitenoise"));
    ASSERT_TRUE(sf::sox("-n -b 16 -r 48000 -c 2 good.aiff synth 1 sine 440"));
    for (const char* good : {"good.wav", "good.flac", "good.ogg", "good.aiff"})
        ASSERT_TRUE(cv::create_input(sf::path(good))) << good;

    sf::write_bytes(sf::path("empty.flac"), "");
    sf::write_bytes(sf::path("text.wav"), "RIFF? no, just some text that names itself a wave file\n");
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    sf::write_bytes(sf::path("noise.ogg"), noise);
    sf::truncate_copy(sf::path("good.wav"), sf::path("header_cut.wav"), 30);
    sf::truncate_copy(sf::path("good.wav"), sf::path("data_cut.wav"), sf::file_size(sf::path("good.wav")) / 2);
    sf::truncate_copy(sf::path("good.aiff"), sf::path("data_cut.aiff"), sf::file_size(sf::path("good.aiff")) / 2);
    sf::truncate_copy(sf::path("good.flac"), sf::path("cut.flac"), sf::file_size(sf::path("good.flac")) / 2);
    sf::truncate_copy(sf::path("good.ogg"), sf::path("cut.ogg"), sf::file_size(sf::path("good.ogg")) / 2);
    ASSERT_EQ(std::system(("mkdir -p '" + sf::path("directory.wav") + "'").c_str()), 0);

    for (const char* bad : {"missing.wav", "empty.flac", "text.wav", "noise.ogg", "header_cut.wav", "data_cut.wav",
                            "data_cut.aiff", "cut.flac", "cut.ogg", "directory.wav", "good.wav?fps=0",
                            "good.wav?fps=abc", "good.wav?fps=-5", "good.wav?fps=", "good.wav?fps=48001",
                            "good.wav?fps=99999999999"})
        EXPECT_FALSE(cv::create_input(sf::path(bad))) << bad;
}

}  // namespace
