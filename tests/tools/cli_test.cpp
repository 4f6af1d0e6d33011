#include "shell_run.hpp"

#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace ts = vesk::tessane::ts;

namespace {

// "key  value" lines as a map.
std::map<std::string, std::string> fields(const std::string& text) {
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        const auto value = line.find_first_not_of(' ', blank);
        if (blank != std::string::npos && value != std::string::npos)
            found[line.substr(0, blank)] = line.substr(value);
    }
    return found;
}

// The whitespace-separated words of each line.
std::vector<std::vector<std::string>> table(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        rows.emplace_back();
        for (std::string word; words >> word;) rows.back().push_back(word);
    }
    return rows;
}

const std::vector<std::string>* row_named(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
    for (const auto& row : rows)
        if (!row.empty() && row[0] == name) return &row;
    return nullptr;
}

std::string grey_ppm(int width, int height, unsigned char level) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(static_cast<std::size_t>(width) * height * 3, static_cast<char>(level));
}

}  // namespace

TEST(corvane_cli, plugins_lists_the_built_modules_and_that_they_load) {
    const shell_result run = run_corvane("plugins");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto rows = table(run.out);
    const auto* falloff = row_named(rows, "falloff");
    const auto* templ = row_named(rows, "template");
    ASSERT_TRUE(falloff && templ) << run.out;
    EXPECT_EQ(*falloff, (std::vector<std::string>{"falloff", "tessane", "input", ".falloff", "yes",
                                                  CORVANE_MODULE_DIR "/falloff.so"}));
    EXPECT_EQ(*templ, (std::vector<std::string>{"template", "corvane", "input,output", "template:", "yes",
                                                CORVANE_MODULE_DIR "/template.so"}));
}

TEST(corvane_cli, plugins_says_why_a_module_does_not_load) {
    const shell_result run = run_shell(
        "mkdir modules\n"
        "printf 'library = gone.so\\ntype = corvane\\nroles = output\\naccepts = .gone\\nmerit = 5\\nabi = 1\\n' "
        "> modules/gone.brevane\n"
        "printf 'this is not a manifest\\n' > modules/garbled.brevane\n"
        "BREVANE_PLUGIN_PATH=$PWD/modules $CORVANE plugins");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = table(run.out);
    const auto* gone = row_named(rows, "gone");
    ASSERT_TRUE(gone) << run.out;
    EXPECT_EQ((*gone)[4], "no");
    EXPECT_NE(run.out.find("why: "), std::string::npos);
    EXPECT_NE(run.out.find("gone.so: cannot open shared object file"), std::string::npos) << run.out;
    const auto* garbled = row_named(rows, "garbled");
    ASSERT_TRUE(garbled) << run.out;
    EXPECT_NE(run.out.find("bad manifest"), std::string::npos) << run.out;
    // A broken module spoils no other.
    ASSERT_TRUE(row_named(rows, "template"));
    EXPECT_EQ((*row_named(rows, "template"))[4], "yes");
}

TEST(corvane_cli, info_shows_the_properties_of_an_input) {
    const shell_result run = run_corvane("info template:");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, std::string> expected = {
        {"uri", "template:"}, {"mime-type", "-"},      {"video", "yes"},   {"video-streams", "1"},
        {"audio", "no"},      {"audio-streams", "0"},  {"fps", "25/1 = 25"}, {"frames", "250"},
        {"duration", "10 s"}, {"width", "512"},        {"height", "512"},  {"sar", "1/1 = 1"},
        {"seekable", "yes"}};
    EXPECT_EQ(fields(run.out), expected);
}

TEST(corvane_cli, failures_give_one_line_and_a_non_zero_status) {
    struct failing {
        const char* arguments;
        int status;
        const char* message;  // part of the one line on standard error
    };
    const failing cases[] = {
        {"info nosuch:", 1, "corvane: no module accepts 'nosuch:' for input"},
        {"copy nosuch: template:", 1, "no module accepts 'nosuch:' for input"},
        {"copy template: nosuch:", 1, "no module accepts 'nosuch:' for output"},
        {"image /no/such/dir/picture.nosuchformat", 1, "no module accepts '/no/such/dir/picture.nosuchformat' for input"},
        // Whether a plug-in for the type is installed or not, the path is named.
        {"copy /no/such/dir/clip.wav template:", 1, "'/no/such/dir/clip.wav'"},
        {"copy template: template: --start 250", 1, "--start 250 is past the end of 'template:' (250 frames)"},
        {"", 2, "no command given"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"info", 2, "info needs one URI"},
        {"copy template:", 2, "copy needs INPUT and OUTPUT"},
        {"copy template: template: --frames many", 2, "--frames takes a count"},
        {"copy template: template: --start -1", 2, "--start takes a frame number"},
        {"copy template: template: --start", 2, "option '--start' needs a value"},
        {"copy template: template: --speed 2", 2, "unknown option '--speed'"},
        {"image 8.falloff --ppm", 2, "option '--ppm' needs a value"},
        {"plugins extra", 2, "plugins takes no arguments"},
    };
    for (const failing& c : cases) {
        const shell_result run = run_corvane(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(line_count(run.err), 1) << c.arguments << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

TEST(corvane_cli, copy_onto_its_own_input_is_refused_and_leaves_the_file) {
    const shell_result run = run_shell(
        "sox -n -r 8000 -c 1 tone.wav synth 0.2 sine 440\n"
        "before=$(md5sum < tone.wav)\n"
        "$CORVANE copy tone.wav ./tone.wav?fps=5; status=$?\n"
        "[ \"$(md5sum < tone.wav)\" = \"$before\" ] && echo unchanged\n"
        "exit $status");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("is the input itself"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "unchanged\n");
}

TEST(corvane_cli, copy_writes_the_chosen_frames_and_nothing_else) {
    const shell_result run = run_corvane("copy template: template: --start 125 --frames 3");
    ASSERT_EQ(run.status, 0) << run.err;
    // No terminal: no progress bar.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == grey_ppm(512, 512, 127) + grey_ppm(512, 512, 128) + grey_ppm(512, 512, 129))
        << run.out.size() << " bytes";
    const shell_result clamped = run_corvane("copy template: template: --start 248 --frames 9");
    ASSERT_EQ(clamped.status, 0) << clamped.err;
    EXPECT_TRUE(clamped.out == grey_ppm(512, 512, 252) + grey_ppm(512, 512, 253));
    const shell_result none = run_corvane("copy template: template: --frames 0");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

TEST(corvane_cli, output_that_cannot_be_written_is_an_error) {
    struct sink {
        const char* line;
        const char* reason;
    };
    const sink sinks[] = {
        {"$CORVANE copy template: template: > /dev/full", "No space left on device"},
        {"$CORVANE copy template: template: >&-", "Bad file descriptor"},
        {"$CORVANE copy template: template: | true", "Broken pipe"},
        {"$CORVANE info template: > /dev/full", "No space left on device"},
        {"$CORVANE image 16.falloff --ppm - > /dev/full", "No space left on device"},
        {"$CORVANE image 16.falloff --ppm /dev/full", "cannot write '/dev/full': No space left on device"},
    };
    for (const sink& s : sinks) {
        const shell_result run = run_shell(s.line);
        EXPECT_EQ(run.status, 1) << s.line;
        // image --ppm - puts the picture's properties before it.
        const std::string last_line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_EQ(last_line.rfind("corvane: ", 0), 0u) << s.line << ": " << run.err;
        EXPECT_NE(last_line.find(s.reason), std::string::npos) << s.line << ": " << run.err;
        EXPECT_EQ(run.err.find("corvane: "), run.err.rfind("corvane: ")) << "more than one message: " << run.err;
    }
}

TEST(corvane_cli, progress_bar_shows_on_a_terminal) {
    // script gives the tool a terminal for standard error (and out, sent on to /dev/null).
    const shell_result run =
        run_shell("script -qec \"$CORVANE copy template: template: --frames 40 > /dev/null\" /dev/null");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("40/40 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames/s"), std::string::npos) << run.out;
}

TEST(corvane_cli, image_prints_the_picture_and_writes_its_first_slice_as_ppm) {
    const shell_result run = run_corvane("image 8.falloff --ppm slice.ppm && cat slice.ppm");
    ASSERT_EQ(run.status, 0) << run.err;
    const ts::picture_ptr volume = ts::load("8.falloff");
    ASSERT_TRUE(volume);
    std::string slice = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i) slice += std::string(3, static_cast<char>(volume->data()[i]));
    const std::string header = "width         8\nheight        8\ndepth         8\nformat        l8\n"
                               "pitch         8\nbytes         512\nchecksum      ";
    EXPECT_EQ(run.out.substr(0, header.size()), header);
    EXPECT_EQ(run.out.substr(run.out.size() - slice.size()), slice);
    // To standard output the picture goes alone; its properties go to standard error.
    const shell_result piped = run_corvane("image 8.falloff --ppm -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, slice);
    EXPECT_EQ(piped.err.substr(0, header.size()), header);
}

TEST(corvane_cli, help_and_version) {
    const shell_result help = run_corvane("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"plugins", "info URI", "copy INPUT OUTPUT", "image PATH", "exit status"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    const shell_result version = run_corvane("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "corvane " CORVANE_VERSION "\n");
}
