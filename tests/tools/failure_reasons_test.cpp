// Each failure a user meets, with the reason a caller of the libraries reads
// and the one line corvane prints for it.
#include "brevane/refusal.hpp"
#include "brevane/registry.hpp"
#include "corvane/cv/corvane.hpp"
#include "manifest_writer.hpp"
#include "scratch_directory.hpp"
#include "shell_run.hpp"
#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;
using vesk::brevane::registry;

namespace {

enum class call { info, image, copy };

struct failure_case {
    call kind;
    std::string uri;     // input, or picture
    std::string output;  // for copy
    std::string reason;  // what the library gives
    std::string tool_prefix = "";  // what corvane puts before it
};

// The reason the libraries give for the case, as a program would ask.
std::string library_reason(const failure_case& row) {
    switch (row.kind) {
        case call::info: return cv::open_input(row.uri) ? "(opened)" : cv::last_error();
        case call::image: return ts::load(row.uri) ? "(loaded)" : ts::last_error();
        case call::copy: {
            const cv::input_ptr input = cv::open_input(row.uri);
            if (!input) return "(input refused: " + cv::last_error() + ")";
            const cv::store_ptr store = cv::open_store(row.output, input->fetch());
            if (!store) return cv::last_error();
            vesk::brevane::clear_refusal();
            return store->init() ? "(started)" : cv::last_error();
        }
    }
    return "";
}

std::string command_line(const failure_case& row) {
    switch (row.kind) {
        case call::info: return "info '" + row.uri + "'";
        case call::image: return "image '" + row.uri + "'";
        case call::copy: return "copy '" + row.uri + "' '" + row.output + "'";
    }
    return "";
}

// The media of the cases, made in the directory: a WAV file, a Radiance file
// whose run overruns its scanline, text files named as a picture and as a
// sound, FIFOs named as a movie and as pictures (opening one would wait for a
// writer for good), and a module built for another machine.
void make_media(const test_support::scratch_directory& directory) {
    const std::string script = "cd '" + directory.str() + "' && sox -n -r 48000 -c 2 n.wav synth 0.5 sine 440 && "
                               "mkfifo fifo.mp4 fifo.hdr fifo.exr fifo.png && mkdir modules && "
                               "cp '" CORVANE_MODULE_DIR "/falloff.so' modules/arm.so && "
                               "printf '\\267\\000' | dd of=modules/arm.so bs=1 seek=18 conv=notrunc status=none";
    ASSERT_EQ(std::system(script.c_str()), 0);
    directory.write("overrun.hdr", std::string("#?RADIANCE\n\n-Y 2 +X 8\n") + std::string("\x02\x02\x00\x08\x89\x01", 6) +
                                       std::string(40, '\0'));
    directory.write("text.png", "this is text, not a picture\n");
    // An audio device that cannot open anywhere; OpenAL Soft would log its error.
    directory.write("no-device.conf", "[alsa]\ndevice = corvane-no-such-device\n");
    directory.write("text.wav", "this is text, not a sound\n");
    test_support::write_manifest(directory.at("modules"), "arm", {"arm.so", ".arm"});
}

}  // namespace

TEST(failure_reasons, reach_the_caller_and_corvane_prints_them_on_one_line) {
    const test_support::scratch_directory directory;
    make_media(directory);
    const std::string modules = directory.at("modules");
    const std::vector<failure_case> table = {
        {call::info, "n.wav?fps=0", "",
         "module sndfile refused 'n.wav?fps=0': fps=0 is not a whole number from 1 to 768000; "
         "module ffmpeg refused 'n.wav?fps=0': fps=0 is not a whole number from 1 to 1000"},
        {call::info, "n.wav?fsp=50", "",
         "module sndfile refused 'n.wav?fsp=50': unknown parameter 'fsp' (did you mean 'fps'?); it takes fps, sample, audio, "
         "video; module ffmpeg refused 'n.wav?fsp=50': unknown parameter 'fsp' (did you mean 'fps'?); it takes "
         "pixel, threads, fps, decoders, index, sample, autorotate, video, audio"},
        {call::info, "missing.wav", "",
         "modules sndfile and ffmpeg refused 'missing.wav': cannot open 'missing.wav': No such file or directory"},
        {call::info, "text.wav", "",
         "module sndfile refused 'text.wav': libsndfile: Format not recognised.; "
         "module ffmpeg refused 'text.wav': cannot open 'text.wav': Invalid data found when processing input"},
        {call::info, "file://server/n.wav", "",
         "'file://server/n.wav': a file URI names a file of this machine, not of 'server' "
         "(write file:///path or file://localhost/path)"},
        {call::info, "http://127.0.0.1:9/clip.mp4", "",
         "no module accepts 'http://127.0.0.1:9/clip.mp4' for input (no module takes 'http:' URIs; a file of that name "
         "is written './http://127.0.0.1:9/clip.mp4')"},
        {call::info, "x.nosuchformat#n.wav", "", "no module accepts 'x.nosuchformat#n.wav' for input"},
        {call::image, "100000.falloff", "",
         "module falloff refused '100000.falloff': the name '100000.falloff' asks for a 100000x100000x100000 "
         "volume, which does not fit 2 GiB"},
        {call::image, "overrun.hdr", "", "module hdr refused 'overrun.hdr': run-length packet runs past the scanline end"},
        {call::image, "text.png", "", "module qtpix refused 'text.png': Qt: Unsupported image format"},
        {call::info, "fifo.mp4", "", "module ffmpeg refused 'fifo.mp4': 'fifo.mp4' is not a regular file"},
        {call::image, "fifo.hdr", "", "module hdr refused 'fifo.hdr': 'fifo.hdr' is not a regular file"},
        {call::image, "fifo.exr", "", "module exr refused 'fifo.exr': 'fifo.exr' is not a regular file"},
        {call::image, "fifo.png", "", "module qtpix refused 'fifo.png': 'fifo.png' is not a regular file"},
        {call::image, "x.arm", "",
         "module arm does not load: " + modules + "/arm.brevane: cannot load " + modules +
             "/arm.so: built for aarch64, this machine is x86-64"},
        {call::copy, "n.wav", "nosuch:", "no module accepts 'nosuch:' for output"},
        // A store that cannot start has not taken the URI: every module that writes it is asked.
        {call::copy, "n.wav", "/nonexistent-dir/x.wav",
         "modules sndfile and ffmpeg refused '/nonexistent-dir/x.wav': cannot create '/nonexistent-dir/x.wav': No "
         "such file or directory"},
        // An extension that names no format any module writes.
        {call::copy, "n.wav", "ring.xyz", "no module accepts 'ring.xyz' for output"},
        {call::copy, "n.wav", "openal:", "module openal refused 'openal:': no audio device"},
    };

    // The program's view: the modules of the build and the one built for another machine.
    ASSERT_EQ(setenv("ALSOFT_DRIVERS", "no-such-backend", 1), 0);
    registry::instance().set_search_paths({modules, CORVANE_MODULE_DIR});
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(directory.str().c_str()), 0);
    for (const failure_case& row : table) {
        SCOPED_TRACE(command_line(row));
        EXPECT_EQ(library_reason(row), row.reason);
        // Only libasound may speak, in a build without its headers to quiet it.
        const shell_result run = run_shell("cd '" + directory.str() + "' && ALSOFT_DRIVERS=alsa ALSOFT_CONF=no-device.conf "
                                           "BREVANE_PLUGIN_PATH='" + modules + "' $CORVANE " + command_line(row) +
                                           " 2>&1 >/dev/null | grep -v '^ALSA lib' >&2");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "corvane: " + row.tool_prefix + row.reason + "\n");
        EXPECT_EQ(run.out, "");
    }
    ASSERT_EQ(chdir(previous), 0);
    registry::instance().reset_search_paths();
}

// Each thread reads the reason of its own calls, however the calls interleave.
TEST(failure_reasons, belong_to_the_thread_that_met_them) {
    const auto repeat = [](const std::function<std::string()>& attempt, const std::string& expected) {
        int wrong = 0;
        for (int i = 0; i < 200; ++i) wrong += attempt() != expected;
        return wrong;
    };
    int media_wrong = -1, picture_wrong = -1;
    std::thread media([&] {
        media_wrong = repeat([] { return cv::create_input(std::string("a.nosuchformat")) ? "" : cv::last_error(); },
                             "no module accepts 'a.nosuchformat' for input");
    });
    std::thread pictures([&] {
        picture_wrong = repeat([] { return ts::load("100000.falloff") ? "" : ts::last_error(); },
                               "module falloff refused '100000.falloff': the name '100000.falloff' asks for a "
                               "100000x100000x100000 volume, which does not fit 2 GiB");
    });
    media.join();
    pictures.join();
    EXPECT_EQ(media_wrong, 0);
    EXPECT_EQ(picture_wrong, 0);
}

// A NUL byte would end the name where the plug-ins hand it to C: the module
// chosen for 'song\0.wav' would open 'song', and a writer chosen for
// 'out.png\0.ppm' would write 'out.png'.
TEST(failure_reasons, a_nul_byte_in_a_uri_is_refused_before_any_module_sees_it) {
    const test_support::scratch_directory directory;
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 " + directory.at("song.wav") + " synth 0.1 sine 440").c_str()), 0);
    boost::filesystem::rename(directory / "song.wav", directory / "song");
    const std::string song = directory.at("song") + std::string(1, '\0') + ".wav";
    EXPECT_FALSE(cv::create_input(song));
    EXPECT_EQ(cv::last_error(), "'" + directory.at("song") + "\\0.wav' holds a NUL byte, which no file name or URI can");

    const std::string picture = directory.at("out.png") + std::string(1, '\0') + ".ppm";
    EXPECT_FALSE(ts::store(picture, ts::load("8.falloff")));
    EXPECT_NE(ts::last_error().find("holds a NUL byte"), std::string::npos) << ts::last_error();
    EXPECT_FALSE(ts::load(picture));
    EXPECT_NE(ts::last_error().find("holds a NUL byte"), std::string::npos) << ts::last_error();
    EXPECT_FALSE(boost::filesystem::exists(directory / "out.png"));
}
