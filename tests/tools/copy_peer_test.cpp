// Real PPM readers take what corvane copy writes.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

TEST(copy_peers, ffmpeg_decodes_the_whole_clip) {
    // With -count_frames ffprobe decodes the stream and counts what it reads, so 250 is the number
    // of frames that really arrived.
    const shell_result probe = run_shell(
        "$CORVANE copy template: template: | ffprobe -v error -f ppm_pipe -i - -count_frames "
        "-select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0");
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "ppm,512,512,rgb24,250\n");

    // Decoded pixels, frame by frame: every byte of frame n is trunc(n x 1.02).
    const std::string decode = std::string("'") + CORVANE_BIN_DIR +
                               "/corvane' copy template: template: | ffmpeg -v error -f image2pipe -c:v ppm -i - "
                               "-f rawvideo -pix_fmt rgb24 -";
    // The clip decodes to 250 x 786432 bytes, nearly 200 MB, so it is read through a pipe one
    // frame at a time.
    std::FILE* decoded = popen(decode.c_str(), "r");
    ASSERT_NE(decoded, nullptr);
    std::vector<unsigned char> frame(512 * 512 * 3);
    int frames = 0, wrong = 0;
    // A short read ends the loop, so a cut-off last frame is not counted and shows up in the total
    // below.
    while (std::fread(frame.data(), 1, frame.size(), decoded) == frame.size()) {
        // Whole-number arithmetic does the truncation: frame 125 gives 12750 / 100 = 127, and the
        // last, 249, gives 253, which still fits a byte.
        const unsigned char level = static_cast<unsigned char>(frames * 102 / 100);
        for (unsigned char byte : frame) wrong += byte != level;
        ++frames;
    }
    EXPECT_EQ(pclose(decoded), 0);
    EXPECT_EQ(frames, 250);
    EXPECT_EQ(wrong, 0);
}

TEST(copy_peers, netpbm_and_imagemagick_read_a_single_frame) {
    const shell_result run = run_shell(
        "$CORVANE copy template: template: --start 125f --frames 1 > frame.ppm\n"
        "pnmfile frame.ppm\n"
        "pamsumm -mean -brief frame.ppm\n"
        "ppmtoppm < frame.ppm | cmp - frame.ppm && echo netpbm rewrites it unchanged\n"
        "identify -format '%m %w %h %[fx:int(mean*255+0.5)]\\n' frame.ppm");
    ASSERT_EQ(run.status, 0) << run.err;
    // Each reader must find level 127, that of frame 125; the netpbm line appears only if cmp sees
    // no difference.
    EXPECT_EQ(run.out,
              "frame.ppm:\tPPM raw, 512 by 512  maxval 255\n"
              "127.000000\n"
              "netpbm rewrites it unchanged\n"
              "PPM 512 512 127\n");
}
