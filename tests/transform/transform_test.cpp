#include "clips.hpp"

#include <corvane/cv/corvane.hpp>
#include <corvane/transform/channel_mix.hpp>
#include <corvane/transform/transformed_input.hpp>
#include <tessane/image_io.hpp>
#include <tessane/make_picture.hpp>
#include <tessane/picture_geometry.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;

namespace {

// The MD5 of each frame `ffmpeg -i file -vf FILTER -pix_fmt rgb24 -f framemd5` gives.
std::vector<std::string> ffmpeg_md5s(const std::string& file, const std::string& filter, bool input_arguments = false) {
    std::string out;
    clips::run("ffmpeg -nostdin -v error " + (input_arguments ? file : "-i '" + file + "'") + " -vf " + filter + " -pix_fmt rgb24 -f framemd5 - 2>/dev/null",
               &out);
    std::vector<std::string> md5s;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(' ') + 1));
    return md5s;
}

std::vector<std::string> our_md5s(const cv::input_ptr& input) {
    std::vector<std::string> md5s;
    for (int k = 0; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const cv::frame_ptr frame = input->fetch();
        md5s.push_back(frame ? clips::md5_of(frame->get_image()) : "no frame");
    }
    return md5s;
}

std::vector<std::int16_t> all_samples(const cv::input_ptr& input) {
    std::vector<std::int16_t> samples;
    for (int k = 0; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const auto block = clips::samples_of(input->fetch());
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

// ffmpeg's own resampling of the file, as s16 samples.
std::vector<std::int16_t> ffmpeg_resampled(const std::string& file, int rate) {
    std::string bytes;
    clips::run("ffmpeg -nostdin -v error -i '" + file + "' -ar " + std::to_string(rate) + " -f s16le - 2>/dev/null", &bytes);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

cv::transform_options sized(int width, int height) {
    cv::transform_options options;
    options.width = width;
    options.height = height;
    return options;
}

}  // namespace

TEST(TransformPictures, ScaledFramesEqualFfmpegsScaleFilter) {
    struct example {
        const char* name;
        std::string file;
        int width, height;        // as asked, 0 in proportion
        const char* filter;       // ffmpeg's for the same
        int out_width, out_height, sar_numerator, sar_denominator;
    };
    const example examples[] = {
        {"1080p H.264 to 640x360", clips::make("t1080.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p"),
         640, 360, "scale=640:360", 640, 360, 1, 1},
        {"PAL 16:15 to 1280 wide", clips::make("tsar.mp4", "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -vf setsar=16/15 -c:v libx264 -pix_fmt yuv420p"),
         1280, 0, "scale=1280:-2", 1280, 1024, 16, 15},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(e.file.empty());
        const cv::input_ptr input = cv::transformed(cv::create_input(e.file), sized(e.width, e.height));
        ASSERT_TRUE(input) << cv::last_error();
        EXPECT_EQ(input->get_width(), e.out_width);
        EXPECT_EQ(input->get_height(), e.out_height);
        int numerator = 0, denominator = 0;
        input->get_sar(numerator, denominator);
        EXPECT_EQ(numerator * std::int64_t{e.sar_denominator}, denominator * std::int64_t{e.sar_numerator});
        const auto expected = ffmpeg_md5s(e.file, e.filter);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(our_md5s(input), expected);
        input->seek(0, false);
        const cv::frame_ptr frame = input->fetch();
        ASSERT_TRUE(frame && frame->get_image());
        EXPECT_EQ(frame->get_image()->width(), e.out_width);
    }
}

TEST(TransformPictures, ResizeEqualsFfmpegsScaleFilterOnRgb) {
    // Raw rgb24 in, so that FFmpeg scales the very bytes we do.
    const std::string raw = clips::make("trgb.rgb", "-f lavfi -i testsrc2=size=320x240 -frames:v 1 -pix_fmt rgb24 -f rawvideo");
    std::string bytes;
    ASSERT_TRUE(clips::run("cat '" + raw + "'", &bytes));
    ASSERT_EQ(bytes.size(), 320u * 240 * 3);
    ts::picture_ptr source = ts::make_picture<ts::r8g8b8>(320, 240);
    for (int y = 0; y < 240; ++y) std::copy_n(bytes.data() + y * 960, 960, source->data() + y * source->pitch());
    struct example {
        int width, height;
    };
    for (const example e : {example{101, 77}, example{640, 480}, example{32, 24}}) {
        SCOPED_TRACE(std::to_string(e.width) + "x" + std::to_string(e.height));
        const auto expected = ffmpeg_md5s("-f rawvideo -pixel_format rgb24 -video_size 320x240 -i '" + raw + "'",
                                          "scale=" + std::to_string(e.width) + ":" + std::to_string(e.height), true);
        ASSERT_EQ(expected.size(), 1u);
        const ts::picture_ptr resized = ts::resize(source, e.width, e.height);
        ASSERT_TRUE(resized) << ts::last_error();
        EXPECT_EQ(clips::md5_of(resized), expected[0]);
    }
    EXPECT_EQ(ts::resize(source, 320, 240), source) << "the same size is the picture itself";
    EXPECT_FALSE(ts::resize(source, 0, 10));
}

TEST(TransformPictures, FloatPicturesResizeAsFfmpegScalesPlanarFloats) {
    ts::picture_ptr source = ts::make_picture<ts::r32g32b32f>(48, 36);
    std::string planar(48 * 36 * 4 * 3, '\0');  // G, B, R planes, as gbrpf32le
    auto* planes = reinterpret_cast<float*>(&planar[0]);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            float* pixel = reinterpret_cast<float*>(source->data()) + y * source->pitch() + 3 * x;
            pixel[0] = x / 47.0f;
            pixel[1] = y / 35.0f;
            pixel[2] = ((x * 7 + y * 13) % 17) / 16.0f;
            planes[y * 48 + x] = pixel[1];
            planes[48 * 36 + y * 48 + x] = pixel[2];
            planes[2 * 48 * 36 + y * 48 + x] = pixel[0];
        }
    const std::string raw = clips::scratch() + "/planar.raw", scaled = clips::scratch() + "/scaled.raw";
    std::ofstream(raw, std::ios::binary) << planar;
    ASSERT_TRUE(clips::run("ffmpeg -nostdin -v error -y -f rawvideo -pixel_format gbrpf32le -video_size 48x36 -i '" + raw +
                           "' -vf scale=20:30 -pix_fmt gbrpf32le -f rawvideo '" + scaled + "'"));
    std::string theirs;
    ASSERT_TRUE(clips::run("cat '" + scaled + "'", &theirs));
    ASSERT_EQ(theirs.size(), 20u * 30 * 4 * 3);
    const ts::picture_ptr resized = ts::resize(source, 20, 30);
    ASSERT_TRUE(resized) << ts::last_error();
    const auto* expected = reinterpret_cast<const float*>(theirs.data());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            const float* pixel = reinterpret_cast<const float*>(resized->data()) + y * resized->pitch() + 3 * x;
            ASSERT_EQ(pixel[0], expected[2 * 600 + y * 20 + x]) << x << "," << y;
            ASSERT_EQ(pixel[1], expected[y * 20 + x]) << x << "," << y;
            ASSERT_EQ(pixel[2], expected[600 + y * 20 + x]) << x << "," << y;
        }
}

TEST(TransformFrameRate, ChoosesTheFramesFfmpegsFpsFilterChooses) {
    struct example {
        const char* name;
        std::string file;
        int fps;
    };
    const example examples[] = {
        {"25 to 10", clips::make("t25.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 26 -c:v libx264 -pix_fmt yuv420p"), 10},
        {"24 to 60", clips::make("t24.mp4", "-f lavfi -i testsrc2=size=64x48:rate=24 -frames:v 13 -c:v libx264 -pix_fmt yuv420p"), 60},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.name);
        cv::transform_options options;
        options.fps_numerator = e.fps;
        const cv::input_ptr input = cv::transformed(cv::create_input(e.file), options);
        ASSERT_TRUE(input) << cv::last_error();
        EXPECT_DOUBLE_EQ(input->fps(), e.fps);
        const auto expected = ffmpeg_md5s(e.file, "fps=" + std::to_string(e.fps));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(our_md5s(input), expected);
        // A seek back lands on the same frames.
        input->seek(3, false);
        EXPECT_EQ(clips::md5_of(input->fetch()->get_image()), expected[3]);
    }
}

TEST(TransformSound, ResampledSoundEqualsFfmpegsSampleForSample) {
    struct example {
        const char* name;
        std::string file;
        int rate;
    };
    const example examples[] = {
        {"96 kHz to 44.1 kHz", clips::make("t96k.flac", "-f lavfi -i anoisesrc=seed=1:r=96000:d=1.3 -ac 2 -sample_fmt s16"), 44100},
        {"48 kHz to 8 kHz", clips::make("t48k.wav", "-f lavfi -i sine=f=440:r=48000:d=0.9 -ac 1"), 8000},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.name);
        cv::transform_options options;
        options.rate = e.rate;
        const cv::input_ptr input = cv::transformed(cv::create_input(e.file), options);
        ASSERT_TRUE(input) << cv::last_error();
        const auto expected = ffmpeg_resampled(e.file, e.rate);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(all_samples(input), expected);
        // A seek elsewhere starts the resampler early enough to give the same samples.
        const int k = input->get_frames() / 2;
        input->seek(k, false);
        const auto again = clips::samples_of(input->fetch());
        const cv::input_ptr fresh = cv::transformed(cv::create_input(e.file), options);
        std::vector<std::int16_t> in_order;
        for (int j = 0; j <= k; ++j) {
            fresh->seek(j, false);
            in_order = clips::samples_of(fresh->fetch());
        }
        EXPECT_EQ(again, in_order);
    }
}

TEST(TransformSound, SoxrResamplesAsFfmpegsSoxrWithinItsRounding) {
    const std::string file = clips::make("t96k.flac", "-f lavfi -i anoisesrc=seed=1:r=96000:d=1.3 -ac 2 -sample_fmt s16");
    cv::transform_options options;
    options.rate = 44100;
    options.resampler = "soxr";
    const cv::input_ptr input = cv::transformed(cv::create_input(file), options);
    ASSERT_TRUE(input) << cv::last_error();
    const auto ours = all_samples(input);
    std::string bytes;
    clips::run("ffmpeg -nostdin -v error -i '" + file + "' -af aresample=resampler=soxr -ar 44100 -f s16le - 2>/dev/null",
               &bytes);
    ASSERT_EQ(ours.size() * 2, bytes.size());
    const auto* theirs = reinterpret_cast<const std::int16_t*>(bytes.data());
    // soxr's last bits depend on how the sound reaches it in pieces.
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_LE(std::abs(ours[i] - theirs[i]), 2) << "sample " << i;
}

TEST(TransformSound, FramesOfAnotherRateTileTheResampledSound) {
    const std::string file = clips::make("t96k.flac", "-f lavfi -i anoisesrc=seed=1:r=96000:d=1.3 -ac 2 -sample_fmt s16");
    cv::transform_options options;
    options.rate = 44100;
    options.fps_numerator = 30;
    const cv::input_ptr input = cv::transformed(cv::create_input(file), options);
    ASSERT_TRUE(input) << cv::last_error();
    EXPECT_EQ(input->get_frames(), 39);  // 1.3 s at 30 fps
    input->seek(1, false);
    EXPECT_EQ(clips::samples_of(input->fetch()).size(), 1470u * 2);
    EXPECT_EQ(all_samples(input), ffmpeg_resampled(file, 44100));
}

TEST(TransformSound, SeeksAnywhereGiveTheFramesOfARunInOrder) {
    // PCM sound, which the movie input gives alike after its own seeks.
    const std::string movie = clips::make(
        "tavpcm.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:d=3 -f lavfi -i anoisesrc=seed=2:r=44100:d=3 -ac 2 "
                      "-c:v libx264 -c:a pcm_s16le -shortest");
    struct example {
        const char* name;
        int fps, rate, channels;
    };
    for (const example e : {example{"12 fps, 8 kHz", 12, 8000, 0}, example{"60 fps", 60, 0, 0},
                            example{"48 kHz mono", 0, 48000, 1}}) {
        SCOPED_TRACE(e.name);
        cv::transform_options options;
        options.fps_numerator = e.fps;
        options.rate = e.rate;
        options.channels = e.channels;
        const cv::input_ptr input = cv::transformed(cv::create_input(movie), options);
        ASSERT_TRUE(input) << cv::last_error();
        std::vector<std::vector<std::int16_t>> in_order;
        std::vector<std::string> pictures;
        for (int k = 0; k < input->get_frames(); ++k) {
            input->seek(k, false);
            const cv::frame_ptr frame = input->fetch();
            ASSERT_TRUE(frame);
            in_order.push_back(clips::samples_of(frame));
            pictures.push_back(clips::md5_of(frame->get_image()));
        }
        unsigned state = 7;
        for (int i = 0; i < 12; ++i) {
            state = state * 1103515245u + 12345u;
            const int k = static_cast<int>((state >> 8) % in_order.size());
            input->seek(k, false);
            const cv::frame_ptr frame = input->fetch();
            ASSERT_TRUE(frame);
            EXPECT_EQ(clips::samples_of(frame), in_order[k]) << "frame " << k;
            EXPECT_EQ(clips::md5_of(frame->get_image()), pictures[k]) << "frame " << k;
        }
    }
}

TEST(TransformSound, FiveOneToStereoFollowsTheDocumentedTable) {
    const std::string file = clips::make(
        "t51.wav", "-f lavfi -i 'aevalsrc=0.5*sin(300*t)|0.6*sin(500*t)|0.4*sin(700*t)|0.7*sin(90*t)|0.5*sin(1100*t)|"
                   "0.45*sin(1300*t):s=48000:d=0.2:c=5.1' -c:a pcm_s16le");
    const cv::input_ptr source = cv::create_input(file);
    ASSERT_TRUE(source) << cv::last_error();
    cv::transform_options options;
    options.channels = 2;
    const cv::input_ptr input = cv::transformed(cv::create_input(file), options);
    ASSERT_TRUE(input) << cv::last_error();
    const double h = 0.70710678;
    const double left[] = {1, 0, h, 0, h, 0}, right[] = {0, 1, h, 0, 0, h};
    for (int k = 0; k < input->get_frames(); ++k) {
        source->seek(k, false);
        input->seek(k, false);
        const auto in = clips::samples_of(source->fetch()), out = clips::samples_of(input->fetch());
        ASSERT_EQ(out.size() * 3, in.size());
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            double l = 0, r = 0;
            for (int c = 0; c < 6; ++c) {
                l += left[c] * in[i * 6 + c];
                r += right[c] * in[i * 6 + c];
            }
            ASSERT_NEAR(out[2 * i], std::max(-32768.0, std::min(32767.0, l)), 0.51) << "sample " << i;
            ASSERT_NEAR(out[2 * i + 1], std::max(-32768.0, std::min(32767.0, r)), 0.51) << "sample " << i;
        }
    }
    // And to mono: the stereo mix, halved.
    std::int16_t stereo[] = {1000, -3000, 32767, 32767};
    std::int16_t mono[2];
    cv::mix_channels(stereo, 2, 2, mono, 1);
    EXPECT_EQ(mono[0], -1000);
    EXPECT_EQ(mono[1], 32767);
    EXPECT_FALSE(cv::can_mix(6, 4));
}

TEST(TransformPictures, CropAndPadPlaceEveryPixelExactly) {
    ts::picture_ptr source = ts::make_picture<ts::r8g8b8>(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x) source->data()[y * source->pitch() + x] = static_cast<unsigned char>(y * 30 + x);
    const ts::picture_ptr window = ts::crop(source, 3, 2, 2, 1);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->format, source->format) << "a crop is a window on the same pixels";
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(window->data()[y * window->pitch() + x], (y + 1) * 30 + 6 + x);
    const ts::picture_ptr padded = ts::pad(window, 6, 5, 2, 3);
    ASSERT_TRUE(padded);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 18; ++x) {
            const bool inside = y >= 3 && x >= 6 && x < 15;
            const int expected = inside ? (y - 3 + 1) * 30 + 6 + (x - 6) : 0;
            EXPECT_EQ(padded->data()[y * padded->pitch() + x], expected) << x << "," << y;
        }
    EXPECT_FALSE(ts::crop(source, 3, 2, 5, 1)) << "past the right edge";
    EXPECT_FALSE(ts::pad(source, 7, 5, 1, 0)) << "the pad does not hold the picture";

    // Through the stage, on an input: crop, then scale, then pad.
    const std::string file = clips::make("trgb.png", "-f lavfi -i testsrc2=size=320x240 -frames:v 1");
    cv::transform_options options;
    options.crop = cv::picture_rectangle{160, 120, 80, 60};
    options.pad = cv::picture_rectangle{200, 130, 20, 5};
    options.pixel_format = L"r8g8b8";  // the image plug-ins read PNG as b8g8r8a8
    const cv::input_ptr input = cv::transformed(cv::create_input(file), options);
    ASSERT_TRUE(input) << cv::last_error();
    EXPECT_EQ(input->get_width(), 200);
    const std::vector<std::string> expected = ffmpeg_md5s(file, "crop=160:120:80:60,pad=200:130:20:5");
    EXPECT_EQ(our_md5s(input), expected);
}

namespace {

// A store that keeps what it is given, to see whether the stage copied it.
class keeping_store : public cv::store_type {
public:
    bool push(cv::frame_ptr frame) override {
        frames.push_back(frame);
        return true;
    }
    std::vector<cv::frame_ptr> frames;
};

}  // namespace

TEST(TransformPassThrough, AStageThatChangesNothingCopiesNothing) {
    const std::string file = clips::make("t25.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 26 -c:v libx264 -pix_fmt yuv420p");
    const cv::input_ptr input = cv::create_input(file);
    ASSERT_TRUE(input);
    EXPECT_EQ(cv::transformed(input, cv::transform_options()), input) << "no options: the input itself";

    // A size and a rate the frames already have: the pictures and blocks go on as they are.
    auto keeper = boost::make_shared<keeping_store>();
    cv::transform_options same = sized(64, 48);
    same.rate = 22050;
    same.channels = 1;
    const cv::store_ptr store = cv::transforming(keeper, same);
    ASSERT_TRUE(store);
    cv::frame_ptr frame(new cv::frame_type);
    frame->set_image(ts::make_picture<ts::r8g8b8>(64, 48));
    frame->set_audio(cv::audio_ptr(new cv::audio_block(cv::pcm16_block(22050, 1, 882))));
    ASSERT_TRUE(store->push(frame)) << cv::last_error();
    store->complete();
    ASSERT_EQ(keeper->frames.size(), 1u);
    EXPECT_EQ(keeper->frames[0]->get_image()->data(), frame->get_image()->data());
    EXPECT_EQ(keeper->frames[0]->get_audio()->data(), frame->get_audio()->data());
}

TEST(TransformBadInput, RefusedWithTheReasonBeforeAnyFrame) {
    const std::string file = clips::make("t25.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 26 -c:v libx264 -pix_fmt yuv420p");
    struct example {
        const char* name;
        cv::transform_options options;
        const char* reason;
    };
    std::vector<example> examples;
    examples.push_back({"negative size", sized(-4, 10), "negative"});
    examples.push_back({"past the picture limit", sized(100000, 100000), "2 GiB"});
    cv::transform_options o;
    o.crop = cv::picture_rectangle{60, 40, 10, 10};
    examples.push_back({"crop outside", o, "not inside the 64x48 picture"});
    o = {};
    o.fps_numerator = 0;
    o.fps_denominator = 0;
    examples.push_back({"fps 0/0", o, "frame rate"});
    o = {};
    o.rate = 2000000;
    examples.push_back({"rate above 10^6", o, "sample rate"});
    o = {};
    o.channels = 65;
    examples.push_back({"65 channels", o, "channel count"});
    o = {};
    o.pixel_format = L"yuv420p";
    examples.push_back({"pixel format", o, "none of"});
    o = {};
    o.resampler = "best";
    examples.push_back({"resampler", o, "neither swr nor soxr"});
    for (const example& e : examples) {
        SCOPED_TRACE(e.name);
        EXPECT_FALSE(cv::transformed(cv::create_input(file), e.options));
        EXPECT_NE(cv::last_error().find(e.reason), std::string::npos) << cv::last_error();
    }
    // A frame rate so low that one frame's sound would pass the block limit.
    const std::string sound = clips::make("t48k.wav", "-f lavfi -i sine=f=440:r=48000:d=0.9 -ac 1");
    o = {};
    o.fps_numerator = 1;
    o.fps_denominator = 100000;
    EXPECT_FALSE(cv::transformed(cv::create_input(sound), o));
    EXPECT_NE(cv::last_error().find("would hold more than"), std::string::npos) << cv::last_error();
}
