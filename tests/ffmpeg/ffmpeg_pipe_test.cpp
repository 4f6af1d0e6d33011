// Standard input and output: "pipe:" (the tool's "-") read as it comes and
// written as the frames come, equal to the routes through files.
#include "brevane/refusal.hpp"
#include "clips.hpp"
#include "ffmpeg_input.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace cv = vesk::corvane::cv;

namespace {

// The single quotes are part of the value, so a shell keeps a directory with spaces as one word.
const std::string tool = "'" CORVANE_BIN_DIR "/corvane'";

// Runs a command line in bash, from scratch(), a pipeline failing when any of its commands fails.
bool bash(const std::string& line, std::string* out = nullptr) {
    // A script file lets the line hold both kinds of quotes without another level of escaping. The
    // name is fixed, so each call replaces the script of the call before.
    const std::string script = clips::scratch() + "/pipe_command.sh";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before bash reads it. Without pipefail a pipeline would report its last command alone, and a
    // failed copy piped into cat would pass.
    std::ofstream(script) << "set -o pipefail\ncd '" << clips::scratch() << "'\n" << line << "\n";
    return clips::run("bash '" + script + "'", out);
}

// 1.2 seconds at 25 per second make the 30 frames the tests count on, and FLAC is lossless, so
// samples can be compared exactly.
std::string movie() {
    return clips::make("piped.mkv", "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1.2 -f lavfi -i "
                                    "sine=frequency=440:sample_rate=32000:duration=1.2 -c:v libx264 -g 12 -bf 2 -c:a flac");
}

// A file that cannot be opened gives an empty string, so a caller comparing two results also needs
// a check on size or content.
std::string bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Standard input of this process is the file while the object lives.
class standard_input_from {
public:
    // The duplicate is taken before the body runs, because dup2 closes whatever descriptor 0 was.
    // Closing the opened descriptor afterwards leaves descriptor 0 on the file, reading from its
    // first byte.
    explicit standard_input_from(const std::string& file) : saved_(::dup(0)) {
        const int descriptor = ::open(file.c_str(), O_RDONLY);
        ::dup2(descriptor, 0);
        ::close(descriptor);
    }
    // dup2 drops the file from descriptor 0 as it puts the former input back, after which the
    // duplicate is no longer needed.
    ~standard_input_from() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }

private:
    // The only hold this object has on the former standard input while descriptor 0 is the file.
    int saved_;
};

TEST(ffmpeg_pipe, flac_on_standard_input_gives_the_wav_the_file_gives) {
    // Without the encoder's tag, which libsndfile does not read and FFmpeg does.
    const std::string flac = clips::make("piped_bitexact.flac", "-f lavfi -i anoisesrc=seed=1:sample_rate=44100:duration=1.1 "
                                                                "-ac 2 -c:a flac -fflags +bitexact");
    // clips::make gives an empty name when ffmpeg cannot make the clip, and nothing after this
    // could then be told from a fault of the tool.
    ASSERT_FALSE(flac.empty());
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + flac + "' from_file.wav", &errors)) << errors;
    ASSERT_TRUE(clips::corvane("copy - from_pipe.wav < '" + flac + "'", &errors)) << errors;
    const std::string piped = bytes_of(clips::scratch() + "/from_pipe.wav");
    // One second of stereo at 2 bytes a sample is 176400 bytes, and the clip lasts 1.1 seconds.
    // The floor keeps two empty or stunted files from counting as equal.
    EXPECT_GT(piped.size(), 44100u * 4);
    EXPECT_TRUE(piped == bytes_of(clips::scratch() + "/from_file.wav"));
}

TEST(ffmpeg_pipe, a_movie_on_standard_input_gives_the_pictures_the_file_gives) {
    const std::string file = movie();
    ASSERT_FALSE(file.empty());
    std::string from_file, from_pipe;
    ASSERT_TRUE(clips::run(tool + " copy '" + file + "' template: 2>/dev/null", &from_file));
    ASSERT_TRUE(clips::run(tool + " copy - template: < '" + file + "' 2>/dev/null", &from_pipe));
    // Each frame is 96 * 64 * 3 = 18432 bytes of picture and 13 more, so 30 frames give 553350
    // bytes.
    EXPECT_EQ(from_pipe.size(), 30u * (96 * 64 * 3 + 13));
    EXPECT_TRUE(from_pipe == from_file);
}

// A pipe that ends mid-stream ends the frames there, as a file cut short does.
TEST(ffmpeg_pipe, a_pipe_cut_short_gives_the_frames_before_the_cut) {
    const std::string file = movie();
    ASSERT_FALSE(file.empty());
    const std::string cut = clips::truncated_copy(file, "piped_cut.mkv", 0.5);
    std::string from_file, from_pipe;
    ASSERT_TRUE(clips::run(tool + " copy '" + cut + "' template: 2>/dev/null", &from_file));
    // head makes this a real pipe, where `<` would hand over the file itself. It passes at most
    // 1000000 bytes, so the cut clip has to be smaller than that for both routes to read the same
    // bytes.
    ASSERT_TRUE(bash("head -c 1000000 '" + cut + "' | " + tool + " copy - template: 2>/dev/null", &from_pipe));
    // More than one picture (18432 bytes) and less than thirty (552960) show that the cut fell
    // inside the pictures, not before or after them.
    EXPECT_GT(from_pipe.size(), 96u * 64 * 3);
    EXPECT_LT(from_pipe.size(), 30u * 96 * 64 * 3);
    EXPECT_TRUE(from_pipe == from_file);
}

// Read back by ffprobe and ffmpeg from their standard input, as the same copy to a file reads.
TEST(ffmpeg_pipe, matroska_on_standard_output_reads_back_in_ffprobe) {
    const std::string file = movie();
    ASSERT_FALSE(file.empty());
    std::string errors;
    ASSERT_TRUE(clips::corvane("copy '" + file + "' piped_file_route.mkv", &errors)) << errors;
    const std::string file_route = clips::scratch() + "/piped_file_route.mkv";
    // The quotes keep the shell from taking the question mark as a file name pattern.
    const std::string copy = tool + " copy '" + file + "' '-?format=matroska'";
    const std::string entries = " -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames -of csv=p=0 ";
    std::string probed, expected;
    ASSERT_TRUE(bash(copy + " | ffprobe" + entries + "-", &probed));
    ASSERT_TRUE(clips::run("ffprobe" + entries + "'" + file_route + "'", &expected));
    // ffprobe prints the fields in its own order, the codec's name before its type, whatever order
    // -show_entries asks for.
    EXPECT_EQ(probed.substr(0, probed.find('\n')), "h264,video,30");
    EXPECT_EQ(probed, expected);
    for (const char* stream : {"0:a", "0:v"}) {
        std::string piped, filed;
        const std::string decode = std::string(" -map ") + stream + " -f framemd5 -";
        ASSERT_TRUE(bash(copy + " | ffmpeg -v error -i -" + decode, &piped));
        ASSERT_TRUE(clips::run("ffmpeg -v error -i '" + file_route + "'" + decode, &filed));
        EXPECT_GT(piped.size(), 1000u);
        // framemd5 begins with header lines marked #. The comparison starts at the first row of
        // stream 0, so only times, sizes and hashes count.
        EXPECT_EQ(piped.substr(piped.find("\n0,")), filed.substr(filed.find("\n0,"))) << stream;
    }
}

TEST(ffmpeg_pipe, standard_input_is_read_once_and_counted_as_it_comes) {
    const std::string file = movie();
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> oracle = clips::frame_md5s(file);
    const clips::sound sound = clips::decode_s16(file);
    // Declared before the input, so it is destroyed after it: descriptor 0 stays on the file for
    // as long as the input may read it.
    const standard_input_from redirected(file);
    const cv::input_ptr input = cv::ffmpeg_input::open(L"pipe:");
    ASSERT_TRUE(input) << vesk::brevane::last_refusal();
    EXPECT_FALSE(input->is_seekable());
    EXPECT_FALSE(input->frames_known());
    EXPECT_EQ(input->get_frames(), 2);
    std::vector<std::string> md5s;
    std::vector<std::int16_t> samples;
    // The count is asked again on every pass because it grows as frames are read. Taken once
    // before the loop, it would end the read after the 2 frames known at opening.
    for (int k = 0; k < input->get_frames(); ++k) {
        input->seek(k, false);
        const cv::frame_ptr frame = input->fetch();
        ASSERT_TRUE(frame) << k << ": " << vesk::brevane::last_refusal();
        md5s.push_back(clips::md5_of(frame->get_image()));
        const std::vector<std::int16_t> block = clips::samples_of(frame);
        samples.insert(samples.end(), block.begin(), block.end());
        // Known once the end is read, which the sound's reading ahead may reach first.
        EXPECT_TRUE(input->frames_known() || k + 1 < static_cast<int>(oracle.size())) << k;
    }
    EXPECT_EQ(md5s, oracle);
    EXPECT_TRUE(samples == sound.samples);
    EXPECT_TRUE(input->frames_known());
    // The loop ended on frame 29, so frame 3 has gone by. The seek itself leaves the reason in
    // last_refusal, and the fetch after it gives no frame.
    input->seek(3, false);
    EXPECT_NE(vesk::brevane::last_refusal().find("standard input is read once, in order: frame 3 is behind frame 29"),
              std::string::npos);
    EXPECT_FALSE(input->fetch());
}

// The sound is joined over all frames, so it is compared as one run, while the pictures stay one
// hash for each frame.
struct frames_read {
    std::vector<std::string> pictures;
    std::vector<std::int16_t> samples;
};

// The count is read anew on each pass, as a pipe's grows. A null frame ends the read early, and
// the shorter result then shows in the caller's comparison.
frames_read every_frame(cv::input_type& input) {
    frames_read read;
    for (int k = 0; k < input.get_frames(); ++k) {
        input.seek(k, false);
        const cv::frame_ptr frame = input.fetch();
        if (!frame) break;
        read.pictures.push_back(clips::md5_of(frame->get_image()));
        const std::vector<std::int16_t> block = clips::samples_of(frame);
        read.samples.insert(read.samples.end(), block.begin(), block.end());
    }
    return read;
}

// Pictures turned upright, sound placed by the streams' times (also where
// it starts late or ends long before the pictures), tags and the container
// told, as from the file.
TEST(ffmpeg_pipe, a_pipe_gives_what_the_file_gives) {
    const std::string stored = clips::make("piped_stored.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i "
                                                               "sine=duration=1 -c:v libx264 -c:a aac -metadata title=Piped");
    ASSERT_FALSE(stored.empty());
    // Copying the streams leaves the stored pictures as they are and adds only the rotation.
    // faststart puts the MP4's index ahead of its media data, so a reader that cannot go back has
    // it in time.
    const std::string turned = "-i '" + stored + "' -c copy -metadata:s:v:0 rotate=90 -movflags +faststart";
    // The late sound begins at 0.5 seconds, which is 12.5 frames in and so inside a frame, not on
    // its edge. The short one covers 0.5 of 14 seconds, leaving most of the 350 frames after its
    // end.
    const struct {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"piped_turned.mp4", turned},
        {"piped_late_sound.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -itsoffset 0.5 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=22050:duration=1.5 -c:v libx264 -c:a flac"},
        {"piped_short_sound.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=14 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=22050:duration=0.5 -c:v libx264 -c:a flac"},
    };
    for (const auto& clip : cases) {
        SCOPED_TRACE(clip.name);
        const std::string file = clips::make(clip.name, clip.arguments);
        ASSERT_FALSE(file.empty());
        const cv::input_ptr by_name = cv::ffmpeg_input::open(vesk::brevane::to_wstring(file));
        ASSERT_TRUE(by_name) << vesk::brevane::last_refusal();
        const frames_read expected = every_frame(*by_name);
        // Made anew for each clip, after the read by name is done. The end of the pass puts the
        // former standard input back.
        const standard_input_from redirected(file);
        const cv::input_ptr piped = cv::ffmpeg_input::open(L"pipe:");
        ASSERT_TRUE(piped) << vesk::brevane::last_refusal();
        const frames_read read = every_frame(*piped);
        // A quarter turn swaps 64 and 48, so a route that left the pictures lying would differ in
        // width.
        EXPECT_EQ(piped->get_width(), by_name->get_width());
        EXPECT_EQ(piped->get_mime_type(), by_name->get_mime_type());
        for (const char* key : {"container", "video.rotation", "video.upright", "tag.title"})
            EXPECT_EQ(cv::property_value(piped->properties(), key), cv::property_value(by_name->properties(), key)) << key;
        // Every property but the counts a pipe does not know before the end.
        const auto told = [](const cv::property_list& list) {
            std::vector<std::pair<std::string, std::string>> pairs;
            for (const cv::property& entry : list) {
                const std::string& key = entry.key;
                // The match is on any part of the key, apart from bit_rate, which must be the
                // whole key. A key with "sample_rate" in it is still compared, since it does not
                // contain "samples".
                const bool count = key == "bit_rate" || key.find("duration") != std::string::npos ||
                                   key.find("frames") != std::string::npos || key.find("samples") != std::string::npos;
                if (!count) pairs.emplace_back(key, entry.value);
            }
            // Sorting makes the comparison blind to the order in which each route lists its
            // properties.
            std::sort(pairs.begin(), pairs.end());
            return pairs;
        };
        EXPECT_EQ(told(piped->properties()), told(by_name->properties()));
        EXPECT_EQ(read.pictures, expected.pictures);
        // The sizes are compared on their own because the check of the samples below tells only
        // that they differ, not by how much.
        EXPECT_EQ(read.samples.size(), expected.samples.size());
        EXPECT_TRUE(read.samples == expected.samples);
    }
}

TEST(ffmpeg_pipe, what_a_pipe_cannot_give_is_refused_with_the_reason) {
    const std::string file = movie();
    ASSERT_FALSE(file.empty());
    // For --start 5, five seconds at 25 per second would be frame 125, beyond the 30 there are.
    // For "Broken pipe", head leaves after 100 bytes, and the tool must outlive the failed write
    // to report it: the default action of SIGPIPE would end it without a message.
    const struct {
        std::string command;
        const char* reason;
    } cases[] = {
        {"copy '" + file + "' - | cat > /dev/null", "add ?format=NAME"},
        {"copy - out.wav < /dev/null", "cannot open 'standard input'"},
        {"copy - '-?format=wav' < /dev/null", "cannot open 'standard input'"},
        // The reader goes away: the write fails, and the copy with it.
        {"copy '" + file + "' '-?format=matroska' | head -c 100 > /dev/null", "Broken pipe"},
        {"copy - --start 5 out.wav < '" + file + "'", "--start 5 is past the end of 'pipe:' (30 frames)"},
        {"info 'pipe:x' < '" + file + "'", "pipe: is standard input or output alone"},
    };
    for (const auto& bad : cases) {
        std::string errors;
        // exec sends the errors of the whole script to the file, so a command may have pipes and
        // redirections of its own. The file is emptied on each run, so a message from an earlier
        // case cannot satisfy a later one.
        EXPECT_FALSE(bash("exec 2> pipe_errors.txt\n" + tool + " " + bad.command)) << bad.command;
        errors = bytes_of(clips::scratch() + "/pipe_errors.txt");
        EXPECT_NE(errors.find(bad.reason), std::string::npos) << bad.command << ": " << errors;
    }    // Standard input on a terminal would wait for what is typed.
    std::string typed;
    // script runs the tool on a pseudo-terminal, so the case works where the tests have no
    // terminal. Its -e passes on the tool's exit status, and what the tool writes to the terminal,
    // errors included, comes out on script's standard output.
    EXPECT_FALSE(bash("script -qec \"" + tool + " info -\" /dev/null < /dev/null", &typed));
    EXPECT_NE(typed.find("standard input is a terminal"), std::string::npos) << typed;
}

}  // namespace
