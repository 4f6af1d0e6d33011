// Files found by what they hold when their names say nothing: every format
// the built modules read, made by a real encoder, then renamed without an
// extension and with one no module claims. Each must open as its original.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

struct sample_file {
    const char* name;     // with the extension the encoder goes by
    const char* make;     // shell line that writes it
    const char* command;  // "info" for media, "image" for pictures
};

// What the command prints, less the line that names the file.
std::string description(const std::string& out) {
    std::string kept;
    std::size_t begin = 0;
    while (begin < out.size()) {
        const std::size_t end = out.find('\n', begin);
        const std::string line = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
        if (line.rfind("uri ", 0) != 0) kept += line;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return kept;
}

void PrintTo(const sample_file& sample, std::ostream* out) { *out << sample.name; }

const sample_file samples[] = {
    {"a.wav", "sox -r 8000 -n -r 8000 -c 1 -b 16 a.wav synth 0.3 sine 440", "info"},
    {"a.aiff", "sox -r 8000 -n -r 8000 -c 1 -b 16 a.aiff synth 0.3 sine 440", "info"},
    {"a.aifc", "sox -r 8000 -n -r 8000 -c 1 -e mu-law a.aifc synth 0.3 sine 440", "info"},
    {"a.au", "sox -r 8000 -n -r 8000 -c 1 -b 16 a.au synth 0.3 sine 440", "info"},
    {"a.flac", "sox -r 8000 -n -r 8000 -c 1 -b 16 a.flac synth 0.3 sine 440", "info"},
    {"a.ogg", "sox -r 8000 -n -r 8000 -c 1 a.ogg synth 0.3 sine 440", "info"},
    {"a.caf", "sox -r 8000 -n -r 8000 -c 1 -b 16 a.caf synth 0.3 sine 440", "info"},
    {"a.w64", "sox -r 8000 -n -r 8000 -c 1 -b 16 a.w64 synth 0.3 sine 440", "info"},
    {"a.rf64", "ffmpeg -v error -f lavfi -i sine=duration=0.3 -rf64 always -f wav a.rf64", "info"},
    {"a.opus", "ffmpeg -v error -f lavfi -i sine=sample_rate=48000:duration=0.3 -c:a libopus a.opus", "info"},
    {"a.mp3", "ffmpeg -v error -f lavfi -i sine=duration=0.3 -c:a libmp3lame a.mp3", "info"},
    // No ID3 tag: the file starts with a frame sync.
    {"bare.mp3", "ffmpeg -v error -f lavfi -i sine=duration=0.3 -c:a libmp3lame -id3v2_version 0 "
                 "bare.mp3", "info"},
    // MPEG layer II is left out: the encoders here write it without a
    // length, and the sndfile input refuses streams of unknown length.
    {"a.mp4", "$CLIP -c:v libx264 a.mp4", "info"},
    {"a.m4a", "$CLIP -vn -c:a aac a.m4a", "info"},
    {"a.mov", "$CLIP a.mov", "info"},
    {"a.mkv", "$CLIP a.mkv", "info"},
    {"a.webm", "$CLIP -c:v libvpx -c:a libvorbis a.webm", "info"},
    {"a.avi", "$CLIP a.avi", "info"},
    {"a.ts", "$CLIP a.ts", "info"},
    {"a.mpg", "$CLIP a.mpg", "info"},
    {"a.flv", "$CLIP a.flv", "info"},
    {"a.wmv", "$CLIP a.wmv", "info"},
    {"a.aac", "$CLIP -vn -c:a aac a.aac", "info"},
    {"a.png", "convert -size 7x5 gradient:red-blue a.png", "image"},
    {"a.jpg", "convert -size 7x5 gradient:red-blue a.jpg", "image"},
    {"a.gif", "convert -size 7x5 gradient:red-blue a.gif", "image"},
    {"a.bmp", "convert -size 7x5 gradient:red-blue a.bmp", "image"},
    {"a.tiff", "convert -size 7x5 gradient:red-blue a.tiff", "image"},
    {"big.tiff", "convert -size 7x5 gradient:red-blue -endian MSB big.tiff", "image"},
    {"a.webp", "convert -size 7x5 gradient:red-blue a.webp", "image"},
    {"a.ico", "convert -size 7x5 gradient:red-blue a.ico", "image"},
    {"a.xpm", "convert -size 7x5 gradient:red-blue a.xpm", "image"},
    {"a.ppm", "convert -size 7x5 gradient:red-blue a.ppm", "image"},
    {"a.pgm", "convert -size 7x5 gradient:red-blue a.pgm", "image"},
    {"a.pbm", "convert -size 7x5 gradient:red-blue a.pbm", "image"},
    {"text.ppm", "convert -size 7x5 gradient:red-blue -compress none text.ppm", "image"},
    {"a.hdr", "convert -size 7x5 gradient:red-blue a.hdr", "image"},
    {"a.exr", "convert -size 7x5 gradient:red-blue a.exr", "image"},
};

}  // namespace

class renamed_and_extensionless : public testing::TestWithParam<sample_file> {};

TEST_P(renamed_and_extensionless, open_as_the_named_file) {
    const sample_file& sample = GetParam();
    const std::string command = std::string("$CORVANE ") + sample.command + " ";
    // A short clip of pictures and sound, for the containers.
    const std::string clip = "CLIP='ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -f lavfi "
                             "-i sine=duration=0.4 -shortest'\n";
    const shell_result run = run_shell(clip + sample.make + " || exit 9\n" + command + sample.name +
                                       "\necho ---\ncp " + sample.name + " noext\n" + command +
                                       "noext\necho ---\ncp " + sample.name + " renamed.dat\n" + command +
                                       "renamed.dat");
    ASSERT_NE(run.status, 9) << "the encoder failed: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const auto first_cut = run.out.find("---\n");
    const auto second_cut = run.out.find("---\n", first_cut + 4);
    ASSERT_NE(second_cut, std::string::npos) << run.out << run.err;
    const std::string named = description(run.out.substr(0, first_cut));
    EXPECT_NE(named, "");
    EXPECT_EQ(description(run.out.substr(first_cut + 4, second_cut - first_cut - 4)), named);
    EXPECT_EQ(description(run.out.substr(second_cut + 4)), named);
}

// One test per format, so that CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(every_format_read, renamed_and_extensionless, testing::ValuesIn(samples),
                         [](const testing::TestParamInfo<sample_file>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A picture as a one-frame medium, through the still module, which takes
// the image modules' signatures. (Its MIME type, container and codec follow
// the name, so only the picture itself is compared.)
TEST(found_by_content, an_extensionless_picture_opens_as_a_still_medium) {
    const shell_result run =
        run_shell("convert -size 7x5 gradient:red-blue a.png && cp a.png picture && $CORVANE info picture");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nplugin        still\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nvideo         7x5, sar 1/1"), std::string::npos) << run.out;
}

TEST(found_by_content, a_file_of_no_known_kind_is_still_refused_by_name) {
    const shell_result run = run_shell("printf 'just some text\\n' > notes\n$CORVANE info notes");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("corvane: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("'notes'"), std::string::npos) << run.err;
}
