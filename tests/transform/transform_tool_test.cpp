// corvane copy with the transform options, as a user types them.
#include "clips.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// A file that can't be opened gives an empty string rather than an error, so a search for a
// message in the result then fails.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(TransformTool, CopyChangesSizeRateChannelsAndRateOfFrames) {
    // The counts below rest on this recipe: 26 frames at 25 fps last 1.04 s, and 64x48 is a 4:3
    // picture.
    const std::string movie = clips::make("t25.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 26 -c:v libx264 -pix_fmt yuv420p");
    const std::string sound = clips::make("t96k.flac", "-f lavfi -i anoisesrc=seed=1:r=96000:d=1.3 -ac 2 -sample_fmt s16");
    const std::string out = clips::scratch() + "/small.mkv", wav = clips::scratch() + "/low.wav";
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + movie + "' '" + out + "?vcodec=ffv1' --size 32x --fps 50 --pixel l8", &errors)) << errors;
    // Only the width was given, so the height follows the input's shape: 32 * 48 / 64 = 24.
    EXPECT_EQ(clips::probe(out, "v:0", "width,height"), "32,24");
    // Doubling the rate keeps the duration, so each input frame fills two output slots: 26 * 50 /
    // 25 = 52.
    EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "52");
    // Ranges come first: frames 10 .. 14 of the input at 25 fps become 10 frames at 50.
    ASSERT_TRUE(clips::corvane("copy '" + movie + "' '" + out + "?vcodec=ffv1' --start 10f --frames 5 --fps 50", &errors)) << errors;
    // Were the rate changed before the range was cut, --frames 5 would leave 5 frames here, not
    // 10.
    EXPECT_EQ(clips::probe(out, "v:0", "nb_read_frames"), "10");
    ASSERT_TRUE(clips::corvane("copy '" + sound + "' '" + wav + "' --rate 44100 --channels 1", &errors)) << errors;
    EXPECT_EQ(clips::probe(wav, "a:0", "sample_rate,channels"), "44100,1");
    // This run replaces the mono file and leaves the channels alone, so only the rate differs from
    // the source in the comparison below.
    ASSERT_TRUE(clips::corvane("copy '" + sound + "' '" + wav + "' --rate 44100", &errors)) << errors;
    std::string ours, theirs;
    // Both sides are decoded to headerless 16-bit samples, so container differences can't affect
    // the comparison.
    clips::run("ffmpeg -nostdin -v error -i '" + wav + "' -f s16le -", &ours);
    clips::run("ffmpeg -nostdin -v error -i '" + sound + "' -ar 44100 -f s16le -", &theirs);
    EXPECT_EQ(ours.size(), theirs.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the raw sample bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(ours == theirs) << "the samples of ffmpeg -ar 44100";
}

TEST(TransformTool, BadOptionsAreUsageErrorsAndMisfitsRefusalsBeforeAnyFrame) {
    const std::string movie = clips::make("t25.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 26 -c:v libx264 -pix_fmt yuv420p");
    const std::string out = clips::scratch() + "/never.mkv";
    struct example {
        const char* options;
        int status;
        const char* says;
    };
    // Status 2 goes with values refused on their own, such as 100000x100000, which passes 2 GiB
    // even at one byte a pixel. Status 1 goes with well-formed windows that don't suit this 64x48
    // movie: the crop reaches 10 + 60 = 70 across and 10 + 40 = 50 down, and the pad is smaller
    // than the picture.
    const example examples[] = {
        {"--size 0x10", 2, "--size: a size is WxH"},
        {"--size -5x10", 2, "--size: a size is WxH"},
        {"--size 100000x100000", 2, "2 GiB"},
        {"--fps 0", 2, "--fps: a frame rate"},
        {"--fps nan", 2, "--fps: a frame rate"},
        {"--fps 2000000", 2, "--fps: a frame rate"},
        {"--rate 0", 2, "--rate takes a whole number 1 .. 1000000"},
        {"--rate 1000001", 2, "--rate takes"},
        {"--channels 0", 2, "--channels takes a whole number 1 .. 64"},
        {"--channels 65", 2, "--channels takes"},
        {"--pixel yuv420p", 2, "none of r8g8b8"},
        {"--crop 10:10:-1:0", 2, "--crop: a window is W:H:X:Y"},
        {"--crop 60:40:10:10", 1, "is not inside the 64x48 picture"},
        {"--pad 32:32:0:0", 1, "does not fit the 32x32 pad"},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.options);
        std::string errors;
        const std::string line = "copy '" + movie + "' '" + out + "' " + e.options;
        std::string status;
        // The shell echoes the exit status to stdout, where it is captured as text, while stderr
        // goes to err.txt in the scratch directory. The redirection truncates that file, so each
        // row reads only its own messages.
        clips::run("cd '" + clips::scratch() + "' && " + std::string(CORVANE_BIN_DIR) + "/corvane " + line +
                       " 2>err.txt; echo $?",
                   &status);
        EXPECT_EQ(std::atoi(status.c_str()), e.status);
        const std::string said = slurp(clips::scratch() + "/err.txt");
        EXPECT_NE(said.find(e.says), std::string::npos) << said;
        // The rows share one output path, so a file left behind by one row would also fail the
        // rows after it.
        EXPECT_FALSE(std::ifstream(out).good()) << "nothing written";
    }
}

TEST(TransformTool, ImageResizesAPictureAsCopyScalesFrames) {
    const std::string exr = clips::scratch() + "/in.exr", png = clips::scratch() + "/out.png";
    ASSERT_TRUE(clips::run("oiiotool --pattern fill:top=1,0,0:bottom=0,0,1 200x150 3 -d float -o '" + exr + "'"));
    std::string errors;
    ASSERT_TRUE(clips::corvane("image '" + exr + "' --out '" + png + "' --size 64x", &errors)) << errors;
    // The 200x150 source is 4:3, so a width of 64 gives a height of 64 * 150 / 200 = 48.
    EXPECT_EQ(clips::probe(png, "v:0", "width,height"), "64,48");
    EXPECT_FALSE(clips::corvane("image '" + exr + "' --size x0", &errors));
    EXPECT_NE(errors.find("--size: a size is WxH"), std::string::npos) << errors;
}

TEST(TransformTool, SampleFormatChangesKeepTheFilesDepthUnlessTheSoundIsReshaped) {
    const std::string s24 = clips::make("t24bit.wav", "-f lavfi -i sine=f=440:r=48000:d=0.5 -c:a pcm_s24le");
    const std::string out = clips::scratch() + "/float.wav";
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + s24 + "' '" + out + "' --sample float32", &errors)) << errors;
    EXPECT_EQ(clips::probe(out, "a:0", "codec_name"), "pcm_f32le");
    // 24-bit values are exact in float: the same floats as FFmpeg's own conversion.
    std::string ours, theirs;
    clips::run("ffmpeg -nostdin -v error -i '" + out + "' -f f32le -", &ours);
    clips::run("ffmpeg -nostdin -v error -i '" + s24 + "' -f f32le -", &theirs);
    // Half a second at 48000 Hz is 24000 mono samples of 4 bytes each, 96000 bytes in all. The
    // fixed size also keeps two empty decodes from passing as equal.
    EXPECT_EQ(ours.size(), 24000u * 4);
    EXPECT_TRUE(ours == theirs);
    // Adding a rate change must still give float output, so codec and rate are probed together.
    ASSERT_TRUE(clips::corvane("copy '" + s24 + "' '" + out + "' --sample float32 --rate 44100", &errors)) << errors;
    EXPECT_EQ(clips::probe(out, "a:0", "codec_name,sample_rate"), "pcm_f32le,44100");
    EXPECT_FALSE(clips::corvane("copy '" + s24 + "' '" + out + "' --sample s8", &errors));
    EXPECT_NE(errors.find("none of pcm16, pcm32, float32"), std::string::npos) << errors;
}
