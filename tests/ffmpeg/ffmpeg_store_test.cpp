// The ffmpeg store through `corvane copy`, read back by ffprobe and ffmpeg:
// default codecs per container, a lossless copy that keeps every frame's
// bytes, a lossy one that keeps count, rate and likeness, and options.
#include "clips.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

const std::string movie_source =
    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
    "-c:v libx264 -bf 3 -g 50 -c:a aac";

// Average PSNR of `file` against `reference` as ffmpeg's psnr filter gives
// it, frame k against frame k (a copy's times start at 0, the source's
// where its first frame was), after `crop` on the file's pictures.
double psnr(const std::string& file, const std::string& reference, const std::string& crop = "null",
            const std::string& which = "average:") {
    std::string log;
    clips::run("ffmpeg -nostdin -i '" + file + "' -i '" + reference + "' -lavfi '[0:v]" + crop +
                   ",settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]psnr' -f null - 2>&1",
               &log);
    const auto at = log.find(which, log.find("PSNR "));
    return at == std::string::npos ? 0.0 : std::atof(log.c_str() + at + which.size());
}

struct container_case {
    const char* output;
    const char* video_codec;
    const char* audio_codec;
    double least_psnr;  // VP9 at CRF 31 keeps less of a picture this small
};

TEST(ffmpeg_store, each_container_gets_its_default_codecs_and_every_frame) {
    const std::string movie = clips::make("store_source.mkv", movie_source);
    ASSERT_FALSE(movie.empty());
    const container_case cases[] = {
        {"out.mp4", "h264", "aac", 35}, {"out.mov", "h264", "aac", 35}, {"out.mkv", "h264", "aac", 35},
        {"out.webm", "vp9", "opus", 30}, {"out.ts", "h264", "aac", 35},
    };
    for (const container_case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string errors;
        ASSERT_TRUE(clips::corvane("copy '" + movie + "' " + c.output, &errors)) << errors;
        const std::string out = clips::scratch() + "/" + c.output;
        EXPECT_EQ(clips::probe(out, "v:0", "codec_name"), c.video_codec);
        EXPECT_EQ(clips::probe(out, "a:0", "codec_name"), c.audio_codec);
        EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "100");
        EXPECT_EQ(clips::probe(out, "v:0", "avg_frame_rate"), "25/1");
        if (std::string(c.video_codec) == "h264") {
            EXPECT_EQ(clips::probe(out, "v:0", "pix_fmt"), "yuv420p");
        }
        EXPECT_GT(psnr(out, movie), c.least_psnr);
    }
}

TEST(ffmpeg_store, every_containers_default_encoder_gets_a_pixel_format_it_takes) {
    const std::string movie = clips::make("store_source.mkv", movie_source);
    struct example {
        const char* output;
        const char* video_codec;
        const char* pixel_format;  // as ffprobe reads it back
    };
    const example examples[] = {
        {"x.gif", "gif", "bgra"},   {"x.apng", "apng", "rgb24"},    {"x.y4m", "rawvideo", "yuv444p"},
        {"x.ogv", "theora", "yuv420p"}, {"x.mpg", "mpeg1video", "yuv420p"}, {"x.nut", "h264", "yuv420p"},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.output);
        std::string errors;
        ASSERT_TRUE(clips::corvane("copy '" + movie + "' " + e.output + " --frames 30", &errors)) << errors;
        const std::string out = clips::scratch() + "/" + e.output;
        EXPECT_EQ(clips::probe(out, "v:0", "codec_name"), e.video_codec);
        EXPECT_EQ(clips::probe(out, "v:0", "pix_fmt"), e.pixel_format);
        EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "30");
    }
}

TEST(ffmpeg_store, a_lossy_mp4_keeps_count_rate_and_duration) {
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy template: clip.mp4", &errors)) << errors;
    const std::string out = clips::scratch() + "/clip.mp4";
    EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "250");
    EXPECT_EQ(clips::probe(out, "v:0", "r_frame_rate"), "25/1");
    EXPECT_EQ(clips::probe(out, "v:0", "duration"), "10.000000");
    EXPECT_EQ(clips::probe(out, "v:0", "width") + "x" + clips::probe(out, "v:0", "height"), "512x512");
}

// Our own MP4 (an edit list, packets the demuxer gives no duration) read
// back through its index, copied again and again: every frame each time.
TEST(ffmpeg_store, a_copy_of_a_copy_keeps_every_frame) {
    const std::string movie = clips::make("generations_source.mp4",
                                          "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -c:v libx264 -bf 2 -g 25");
    ASSERT_FALSE(movie.empty());
    std::string previous = movie;
    for (const char* output : {"generation_1.mp4", "generation_2.mp4", "generation_3.mkv"}) {
        SCOPED_TRACE(output);
        std::string errors;
        ASSERT_TRUE(clips::corvane("copy '" + previous + "' '" + output + "'", &errors)) << errors;
        const std::string file = clips::scratch() + "/" + output;
        EXPECT_EQ(clips::probe(file, "v:0", "nb_read_frames"), "25");
        std::string info;
        ASSERT_TRUE(clips::run("'" CORVANE_BIN_DIR "/corvane' info '" + file + "'", &info));
        EXPECT_NE(info.find("frames        25 at 25/1"), std::string::npos) << info;
        previous = file;
    }
}

// ffv1 and libx264rgb at qp 0 keep the pictures' RGB bytes exactly.
TEST(ffmpeg_store, a_lossless_copy_has_the_sources_frames) {
    const std::string movie = clips::make("lossless_source.mp4", movie_source);
    ASSERT_FALSE(movie.empty());
    const std::vector<std::string> source = clips::frame_md5s(movie);
    for (const char* output : {"lossless.mkv?vcodec=ffv1", "lossless_rgb.mkv?vcodec=libx264rgb&qp=0"}) {
        SCOPED_TRACE(output);
        std::string errors;
        ASSERT_TRUE(clips::corvane("copy '" + movie + "' '" + output + "'", &errors)) << errors;
        const std::string file = clips::scratch() + "/" + std::string(output).substr(0, std::string(output).find('?'));
        EXPECT_EQ(clips::frame_md5s(file), source);
    }
}

TEST(ffmpeg_store, a_stretch_of_a_movie_goes_to_webm) {
    const std::string movie = clips::make("stretch_source.mkv", movie_source);
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + movie + "' part.webm --start 20f --frames 50", &errors)) << errors;
    const std::string out = clips::scratch() + "/part.webm";
    EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "50");
    // The stretch starts at time 0 and its sound lasts as long as its pictures.
    const clips::sound sound = clips::decode_s16(out);
    EXPECT_NEAR(static_cast<double>(sound.samples.size()) / sound.rate, 2.0, 0.03);
}

// 4:2:0 takes even sizes only: the last column and row are repeated.
TEST(ffmpeg_store, an_odd_picture_is_encoded_one_larger) {
    const std::string odd = clips::make("odd_source.mkv", "-f lavfi -i testsrc2=size=161x121:rate=25:duration=1,format=rgb24 -c:v ffv1");
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + odd + "' odd.mp4", &errors)) << errors;
    const std::string out = clips::scratch() + "/odd.mp4";
    EXPECT_EQ(clips::probe(out, "v:0", "width") + "x" + clips::probe(out, "v:0", "height"), "162x122");
    EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "25");
    // Against RGB pictures 4:2:0 loses colour detail wherever it is cropped;
    // the luma shows whether the picture is in place.
    EXPECT_GT(psnr(out, odd, "format=yuv444p,crop=161:121:0:0", " y:"), 35.0);
}

TEST(ffmpeg_store, bad_options_are_refused_and_leave_the_target_alone) {
    const std::string target = clips::scratch() + "/kept.mp4";
    std::ofstream(target) << "kept";
    const struct {
        const char* output;
        const char* reason;
    } cases[] = {
        {"kept.mp4?vcodec=nosuch", "no video encoder nosuch"},
        {"kept.mp4?colour=blue", "the libx264 encoder takes no option 'colour'"},
        {"kept.mp4?preset=glacial", "cannot open the libx264 encoder: no preset 'glacial'"},
        {"kept.mp4?pix_fmt=purple", "no pixel format purple"},
        {"kept.mp4?fps=fast", "fps=fast is not a rate"},
        // FFmpeg's own line, without the encoder's address in memory.
        {"kept.mp4?crf=abc", "([libx264] Error setting option crf to value abc.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::string errors;
        EXPECT_FALSE(clips::corvane(std::string("copy template: '") + c.output + "'", &errors));
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        std::ifstream in(target);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "kept");
    }
}

TEST(ffmpeg_store, options_reach_the_encoder) {
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy template: 'fast.mkv?crf=40&preset=ultrafast&g=10' --frames 30", &errors)) << errors;
    ASSERT_TRUE(clips::corvane("copy template: 'fine.mkv?crf=10&preset=ultrafast&g=10' --frames 30", &errors)) << errors;
    std::string fast, fine;
    clips::run("stat -c %s '" + clips::scratch() + "/fast.mkv'", &fast);
    clips::run("stat -c %s '" + clips::scratch() + "/fine.mkv'", &fine);
    EXPECT_LT(std::atol(fast.c_str()), std::atol(fine.c_str()));
    std::string keyframes;
    clips::run("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 '" + clips::scratch() +
                   "/fast.mkv' | grep -c 1",
               &keyframes);
    EXPECT_EQ(std::atoi(keyframes.c_str()), 3);
}

}  // namespace
