// Files whose names say one thing and whose bytes another: each opens through
// the module that reads what it holds, as the same file does under its true
// name. And every format the build writes is read back by some module.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>

namespace {

struct mislabelled_file {
    const char* id;
    const char* make;        // shell line that writes the file under its true name, $TRUE
    const char* true_name;
    const char* other_name;  // what it is called instead
    const char* command;     // "info" for media, "image" for pictures
    const char* module;      // the module that must open it, in the "plugin" line of info
};

void PrintTo(const mislabelled_file& file, std::ostream* out) { *out << file.id; }

// What the command prints, less the line that names the file.
std::string description(const std::string& out) {
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("uri ", 0) != 0) kept += line + "\n";
    return kept;
}

const std::string clip = "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 ";
const std::string tone = "ffmpeg -v error -f lavfi -i sine=duration=0.5 ";

const mislabelled_file files[] = {
    // libsndfile takes .ogg by name and refuses Theora; the bytes say movie.
    {"theora_ogg", "$CLIP -c:v libtheora $TRUE", "t.ogv", "t.ogg", "info", "ffmpeg"},
    {"theora_no_extension", "$CLIP -c:v libtheora $TRUE", "t.ogv", "theora", "info", "ffmpeg"},
    {"vorbis_ogv", "$TONE -c:a libvorbis $TRUE", "v.ogg", "v.ogv", "info", "sndfile"},
    {"mp3_named_wav", "$TONE -c:a libmp3lame $TRUE", "m.mp3", "m.wav", "info", "sndfile"},
    // Cut inside its frames, its Xing header claims more than the file holds:
    // libsndfile refuses the length, FFmpeg decodes what is there.
    {"mp3_bogus_length", "$TONE -c:a libmp3lame whole.mp3 && head -c 4000 whole.mp3 > $TRUE", "cut.mp3", "cut.wav",
     "info", "ffmpeg"},
    {"mp3_bogus_length_no_extension", "$TONE -c:a libmp3lame whole.mp3 && head -c 4000 whole.mp3 > $TRUE", "cut.mp3",
     "cut", "info", "ffmpeg"},
    {"flac_named_mp3", "$TONE -c:a flac $TRUE", "f.flac", "f.mp3", "info", "sndfile"},
    {"mp4_named_wav", "$CLIP -c:v libx264 $TRUE", "c.mp4", "c.wav", "info", "ffmpeg"},
    {"png_named_jpg", "convert -size 7x5 gradient:red-blue $TRUE", "p.png", "p.jpg", "image", nullptr},
    {"exr_named_png", "convert -size 7x5 gradient:red-blue $TRUE", "e.exr", "e.png", "image", nullptr},
    {"hdr_named_png", "convert -size 7x5 gradient:red-blue $TRUE", "h.hdr", "h.png", "image", nullptr},
    {"png_named_jpg_as_media", "convert -size 7x5 gradient:red-blue $TRUE", "p.png", "p.jpg", "info", "still"},
};

}  // namespace

class mislabelled : public testing::TestWithParam<mislabelled_file> {};

TEST_P(mislabelled, opens_as_under_its_true_name) {
    const mislabelled_file& file = GetParam();
    const std::string command = std::string("$CORVANE ") + file.command + " ";
    const shell_result run = run_shell("CLIP='" + clip + "'; TONE='" + tone + "'; TRUE=" + file.true_name + "\n" +
                                       file.make + " || exit 9\n" + command + file.true_name + "\necho ---\ncp " +
                                       file.true_name + " " + file.other_name + "\n" + command + file.other_name);
    ASSERT_NE(run.status, 9) << "the encoder failed: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const auto cut = run.out.find("---\n");
    ASSERT_NE(cut, std::string::npos) << run.out;
    const std::string named = description(run.out.substr(0, cut));
    const std::string mislabelled = description(run.out.substr(cut + 4));
    if (file.module != nullptr) {
        EXPECT_NE(named.find(std::string("plugin        ") + file.module + "\n"), std::string::npos) << named;
        // The still module names the codec and MIME type after the file's
        // name: the picture's size and pixel format are compared.
        if (std::string(file.module) == "still") {
            const auto picture = [](const std::string& text) {
                const auto video = text.find("\nvideo");
                return video == std::string::npos ? text : text.substr(video, text.find(", ", video + 20) - video);
            };
            EXPECT_EQ(picture(mislabelled), picture(named));
            EXPECT_NE(mislabelled.find("plugin        still\n"), std::string::npos) << mislabelled;
            return;
        }
    }
    EXPECT_EQ(mislabelled, named);
}

INSTANTIATE_TEST_SUITE_P(renamed, mislabelled, testing::ValuesIn(files),
                         [](const testing::TestParamInfo<mislabelled_file>& info) { return info.param.id; });

// Every extension a module lists as written (plugins --json): a file written
// through it opens again. A write may be refused (a container whose codecs
// take none of these frames), with a reason and no file; one that succeeds
// must read back.
// The encoders' own libraries print nothing either: x265 writes its lines
// to standard error unless told not to.
TEST(written_formats, encoders_print_nothing) {
    const shell_result run = run_shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v ffv1 src.mkv || exit 9\n"
        "for ext in hevc mp4 mkv webm; do $CORVANE copy src.mkv w.$ext || exit 1; done\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(written_formats, read_back) {
    const shell_result run = run_shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 "
        "-shortest -c:v ffv1 -c:a pcm_s16le src.mkv && convert -size 7x5 gradient:red-blue src.png || exit 9\n"
        "$CORVANE plugins --json | /usr/bin/python3 -c '\n"
        "import json, sys\n"
        "for m in json.load(sys.stdin)[\"modules\"]:\n"
        "    if \"output\" in m[\"roles\"]:\n"
        "        for w in m[\"writes\"] or []:\n"
        "            if w.startswith(\".\"): print(m[\"type\"], m[\"name\"], w)' > writes || exit 9\n"
        "test -s writes || exit 9\n"
        "written=0\n"
        "while read type name ext; do\n"
        "  if [ $type = corvane ]; then write=\"copy src.mkv\"; read=info; else write=\"image src.png --out\"; read=image; fi\n"
        "  if $CORVANE $write w$ext > /dev/null 2> err; then\n"
        "    written=$((written + 1))\n"
        "    $CORVANE $read w$ext > /dev/null 2> err || echo \"$name writes $ext but nothing reads it: $(cat err)\"\n"
        "  else\n"
        "    grep -q '^corvane: ' err || echo \"$name refused $ext without a reason\"\n"
        "    test ! -e w$ext || echo \"$name left w$ext behind\"\n"
        "  fi\n"
        "done < writes\n"
        "echo \"$written written\" >&2\n");
    ASSERT_NE(run.status, 9) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0) << run.err;
    // Most formats are written at all: the loop is not empty.
    EXPECT_GE(std::stoi(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1)), 100) << run.err;
}

// Each input names the MIME type of what it holds.
TEST(mime_types, are_the_files_own) {
    const shell_result run = run_shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25:duration=0.2 -c:v libx264 m.mov && "
        "ffmpeg -v error -f lavfi -i sine=duration=0.2 -c:a aac a.m4a && "
        "convert -size 4x4 xc:red g.pgm && convert -size 4x4 xc:red p.ppm || exit 9\n"
        "for f in m.mov a.m4a g.pgm p.ppm; do $CORVANE info $f | grep '^mime-type'; done");
    ASSERT_NE(run.status, 9) << run.err;
    EXPECT_EQ(run.out,
              "mime-type     video/quicktime\n"
              "mime-type     audio/mp4\n"
              "mime-type     image/x-portable-graymap\n"
              "mime-type     image/x-portable-pixmap\n");
}
