// A file of two video and two audio streams: every stream is listed, and the
// one chosen by ?video= and ?audio= is read exactly as `ffmpeg -map` reads it.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cv = vesk::corvane::cv;

namespace {

// v:0 160x120 at 25 fps, v:1 96x64 at 10 fps; a:0 a tone in English, a:1
// noise in French, titled and forced, shorter and at another rate.
std::string two_of_each() {
    // The order of the -map options fixes the file's stream indexes: 0 and 1 are the videos, 2 and
    // 3 the audios, which the listing tests rely on. FLAC is lossless, so sample comparisons are
    // not blurred by a lossy codec, and the two sample rates and picture sizes tell the streams
    // apart.
    return clips::make(
        "two_of_each_kind.mkv",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i testsrc=size=96x64:rate=10:duration=1 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
        "-f lavfi -i anoisesrc=seed=1:sample_rate=48000:duration=0.8 -map 0 -map 1 -map 2 -map 3 "
        "-c:v libx264 -g 10 -c:a flac -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra "
        "-metadata:s:a:1 title=French -disposition:a:0 default -disposition:a:1 forced");
}

// A refused choice gives an empty pointer, with the reason left in last_refusal(), so callers test
// the pointer before using it.
cv::input_ptr open(const std::string& uri) { return cv::ffmpeg_input::open(vesk::brevane::to_wstring(uri)); }

// Joins the sound of frames 0 to get_frames() - 1 in order. It also serves inputs opened with
// ?video=none, where the frames carry sound without pictures, and the result can run past the
// stream's own sound when there are pictures.
std::vector<std::int16_t> all_samples(cv::input_type& input) {
    std::vector<std::int16_t> samples;
    for (int k = 0; k < input.get_frames(); ++k) {
        input.seek(k, false);
        const std::vector<std::int16_t> block = clips::samples_of(input.fetch());
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

struct audio_choice {
    const char* query;
    // Counts among the audio streams, so 1 here is the file's stream 3.
    int stream;  // -map 0:a:N
};

TEST(ffmpeg_streams, the_audio_stream_chosen_gives_ffmpegs_samples_of_that_stream) {
    const std::string file = two_of_each();
    ASSERT_FALSE(file.empty());
    const clips::sound oracle[2] = {clips::decode_s16(file, 0), clips::decode_s16(file, 1)};
    // With equal rates, the rate check below could pass with the wrong stream read.
    ASSERT_NE(oracle[0].rate, oracle[1].rate);
    // The first row names no audio stream and expects number 0. The others cover choice by number,
    // a language matched regardless of case, the parameters in either order, and sound read with
    // and without pictures.
    for (const audio_choice& choice : {audio_choice{"?video=none", 0}, audio_choice{"?video=none&audio=1", 1},
                                       audio_choice{"?video=none&audio=lang:fra", 1},
                                       audio_choice{"?audio=lang:ENG&video=none", 0}, audio_choice{"?audio=1", 1},
                                       audio_choice{"?audio=0", 0}}) {
        SCOPED_TRACE(choice.query);
        const cv::input_ptr input = open(file + choice.query);
        ASSERT_TRUE(input) << vesk::brevane::last_refusal();
        const clips::sound& expected = oracle[choice.stream];
        EXPECT_EQ(cv::property_value(input->properties(), "audio.sample_rate"), std::to_string(expected.rate));
        // The stream's own sample count, without the silence that fills the last pictures' time:
        // 38400 for audio 1, even when it is read beside a full second of video.
        EXPECT_EQ(cv::property_value(input->properties(), "audio.samples"), std::to_string(expected.samples.size()));
        std::vector<std::int16_t> samples = all_samples(*input);
        if (input->has_video()) {
            // Blocks span the pictures' time; the sound ends in silence before them.
            ASSERT_GE(samples.size(), expected.samples.size());
            // The size check before this keeps the iterator in range and the unsigned subtraction
            // from wrapping. Audio 1 ends at 0.8 s while the pictures last 1 s, so its tail must
            // be zeros.
            EXPECT_EQ(std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(expected.samples.size()),
                                                samples.end()),
                      std::vector<std::int16_t>(samples.size() - expected.samples.size(), 0));
            // Drops the silence just checked, so that one exact comparison serves both kinds of
            // input.
            samples.resize(expected.samples.size());
        }
        EXPECT_TRUE(samples == expected.samples);
    }
}

TEST(ffmpeg_streams, the_video_stream_chosen_gives_ffmpegs_pictures_of_that_stream) {
    const std::string file = two_of_each();
    ASSERT_FALSE(file.empty());
    for (int stream : {0, 1}) {
        const cv::input_ptr input = open(file + "?video=" + std::to_string(stream) + "&audio=none");
        ASSERT_TRUE(input) << vesk::brevane::last_refusal();
        EXPECT_FALSE(input->has_audio());
        const std::vector<std::string> oracle = clips::frame_md5s(file, "rgb24", "", stream);
        // Must stop the test on a mismatch, since the loop below indexes the oracle by the input's
        // frame number.
        ASSERT_EQ(input->get_frames(), static_cast<int>(oracle.size()));
        int numerator = 0, denominator = 0;
        input->get_fps(numerator, denominator);
        EXPECT_EQ(numerator, stream == 0 ? 25 : 10);
        for (int k = 0; k < input->get_frames(); ++k) {
            input->seek(k, false);
            // Hashes are compared frame by frame, so a failure names the stream and the frame.
            EXPECT_EQ(clips::md5_of(input->fetch()->get_image()), oracle[static_cast<std::size_t>(k)]) << stream << " " << k;
        }
    }
}

// Each stream as ffprobe tells it, whichever are read.
TEST(ffmpeg_streams, every_stream_is_listed_with_its_tags_flags_and_counts) {
    const std::string file = two_of_each();
    ASSERT_FALSE(file.empty());
    const cv::input_ptr input = open(file + "?video=1");
    ASSERT_TRUE(input) << vesk::brevane::last_refusal();
    const cv::property_list properties = input->properties();
    // Builds keys such as "stream.3.title" from the index in the whole file, not the number within
    // a kind.
    const auto value = [&](int stream, const std::string& key) {
        return cv::property_value(properties, "stream." + std::to_string(stream) + "." + key);
    };
    EXPECT_EQ(cv::property_value(properties, "streams"), "4");
    const char* kinds[] = {"video", "video", "audio", "audio"};
    // Numbering restarts for each kind: the file's stream 2 is audio 0.
    const char* numbers[] = {"0", "1", "0", "1"};
    for (int stream = 0; stream < 4; ++stream) {
        SCOPED_TRACE(stream);
        const std::string which = std::to_string(stream);
        EXPECT_EQ(value(stream, "kind"), kinds[stream]);
        EXPECT_EQ(value(stream, "number"), numbers[stream]);
        EXPECT_EQ(value(stream, "codec"), clips::probe(file, which, "codec_name"));
        std::string tags;
        clips::run("ffprobe -v error -select_streams " + which +
                       " -show_entries stream_tags=language,title:stream_disposition=default,forced -of "
                       "default=noprint_wrappers=1 '" + file + "'",
                   &tags);
        // Takes the text between "key=" and the end of its line. For "TAG:title=French" the key
        // has 9 characters, so the value starts 10 after the match and the newline is at 16,
        // giving 16 - 9 - 1 = 6 characters. A tag ffprobe does not print gives an empty string.
        const auto probed = [&](const std::string& key) {
            const std::size_t at = tags.find(key + "=");
            return at == std::string::npos ? std::string() : tags.substr(at + key.size() + 1, tags.find('\n', at) - at - key.size() - 1);
        };
        EXPECT_EQ(value(stream, "language"), probed("TAG:language"));
        EXPECT_EQ(value(stream, "title"), probed("TAG:title"));
        EXPECT_EQ(value(stream, "default"), probed("DISPOSITION:default"));
        EXPECT_EQ(value(stream, "forced"), probed("DISPOSITION:forced"));
        // ?video=1 picks stream 1, and with no audio choice the first audio, stream 2, is read
        // too. The other two have an empty value, not "0".
        EXPECT_EQ(value(stream, "read"), stream == 1 || stream == 2 ? "1" : "");
    }
    // Fixed values, because the comparison with ffprobe would also pass if both sides came back
    // empty.
    EXPECT_EQ(value(1, "title"), "");
    EXPECT_EQ(value(3, "title"), "French");
    EXPECT_EQ(value(0, "frames"), clips::probe(file, "v:0", "nb_read_frames"));
    EXPECT_EQ(value(1, "frames"), clips::probe(file, "v:1", "nb_read_frames"));
    // Counted from the packets for a stream not read, from its decoder for the one read.
    for (int stream : {0, 1})
        EXPECT_EQ(value(2 + stream, "samples"), std::to_string(clips::decode_s16(file, stream).samples.size()));
    // 38400 samples at 48000 Hz.
    EXPECT_NEAR(std::atof(value(3, "duration").c_str()), 0.8, 1e-6);
    EXPECT_NEAR(std::atof(value(0, "duration").c_str()), 1.0, 1e-6);
}

TEST(ffmpeg_streams, info_prints_a_line_for_each_stream) {
    const std::string file = two_of_each();
    ASSERT_FALSE(file.empty());
    std::string out;
    ASSERT_TRUE(clips::run("'" CORVANE_BIN_DIR "/corvane' info '" + file + "?audio=lang:fra'", &out));
    // The newline closing each expected text pins the line's end: stream 1 would fail if ", read"
    // followed its duration. Here the query moves that mark to audio 1, while video 0 is read by
    // default.
    for (const char* line : {"streams       4\n", "stream-0      video 0: h264, 160x120, 25 frames, 1.000000 s, read\n",
                             "stream-1      video 1: h264, 96x64, 10 frames, 1.000000 s\n",
                             "stream-2      audio 0: flac, eng, 44100 Hz, 1 channel, 44100 samples, 1.000000 s, default\n",
                             "stream-3      audio 1: flac, fra \"French\", 48000 Hz, 1 channel, 38400 samples, 0.800000 s, "
                             "forced, read\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

TEST(ffmpeg_streams, a_choice_of_no_stream_is_refused_with_the_reason) {
    const std::string file = two_of_each();
    ASSERT_FALSE(file.empty());
    // The reason need only occur somewhere in the message. A number too large for 64 bits is
    // refused as no stream number at all, unlike 2 or 7, which are answered with the range the
    // file has.
    const struct {
        const char* query;
        const char* reason;
    } cases[] = {
        {"?audio=2", "audio=2: the file has 2 audio streams, 0 to 1"},
        {"?video=7", "video=7: the file has 2 video streams, 0 to 1"},
        {"?audio=lang:deu", "audio=lang:deu: no audio stream has that language (the file has eng, fra)"},
        {"?video=lang:eng", "video=lang:eng: no video stream has that language (none has a language tag)"},
        {"?video=none&audio=none", "has no video or audio stream left to read"},
        {"?audio=-1", "audio=-1 is none of a stream number from 0, lang:CODE or none"},
        {"?audio=", "audio= is none of a stream number from 0, lang:CODE or none"},
        {"?audio=lang:", "audio=lang:: lang: takes a language code"},
        {"?audio=99999999999999999999", "is none of a stream number"},
    };
    for (const auto& bad : cases) {
        // Without this, a reason left by the previous row could satisfy the check on this one.
        vesk::brevane::clear_refusal();
        EXPECT_FALSE(open(file + bad.query)) << bad.query;
        EXPECT_NE(vesk::brevane::last_refusal().find(bad.reason), std::string::npos)
            << bad.query << ": " << vesk::brevane::last_refusal();
    }
}

}  // namespace
