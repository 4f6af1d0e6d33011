/*
 * Runs the corvane command in a shell and checks its exit status, standard output and standard
 * error as a user or script would see them. The helpers at the top split printed listings into
 * maps and rows, so that column widths don't matter, and build the picture bytes that copy should
 * print. Steps that depend on one another, such as making files and then copying them, sit in one
 * shell script, because its directory and variables are shared by those steps. Most expectations
 * about frames come from the template: input, which has 250 frames at 25 fps.
 */
#include "shell_run.hpp"
#include "scratch_directory.hpp"

#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace ts = vesk::tessane::ts;

namespace {

// "key  value" lines as a map.
std::map<std::string, std::string> fields(const std::string& text) {
    // The key ends at the first blank and the value runs from the next non-blank to the end of the
    // line, so blanks inside it stay: "video   512x512, sar 1/1" gives "video" and "512x512, sar
    // 1/1". If a key comes twice, the later line wins.
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        const auto value = line.find_first_not_of(' ', blank);
        // A line without a blank, or with nothing but blanks after its key, is left out. With no
        // blank the second search starts at npos and finds nothing, so substr is not reached with
        // a bad position.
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
        // The row is added before a word is read, so a blank line becomes an empty row and row
        // numbers still match line numbers.
        rows.emplace_back();
        for (std::string word; words >> word;) rows.back().push_back(word);
    }
    return rows;
}

// Finds the first row whose first word is the name, or returns null. The pointer leads into the
// caller's rows, so they must be kept in a variable that outlives it and must not be changed
// meanwhile. Blank lines give empty rows, which are passed over before row[0] is read.
const std::vector<std::string>* row_named(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
    for (const auto& row : rows)
        if (!row.empty() && row[0] == name) return &row;
    return nullptr;
}

std::string grey_ppm(int width, int height, unsigned char level) {
    // The header is followed by three equal samples for each pixel. A 512x512 frame is 15 header
    // bytes and 786432 sample bytes. The cast comes first so that the whole product is computed as
    // size_t.
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(static_cast<std::size_t>(width) * height * 3, static_cast<char>(level));
}

}  // namespace

TEST(corvane_cli, plugins_lists_the_built_modules_within_100_columns) {
    const shell_result run = run_corvane("plugins");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto rows = table(run.out);
    const auto* falloff = row_named(rows, "falloff");
    const auto* templ = row_named(rows, "template");
    // Both pointers are dereferenced below, so a missing row has to end the test here.
    ASSERT_TRUE(falloff && templ) << run.out;
    EXPECT_EQ(*falloff, (std::vector<std::string>{"falloff", "tessane", "input", "yes", ".falloff"}));
    EXPECT_EQ(*templ, (std::vector<std::string>{"template", "corvane", "input,output", "yes", "template:"}));
    // The limit holds for the heading and wrapped lines too, so the raw text is read again; the
    // split rows have lost their widths.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    // The long form names each library and every signature.
    const shell_result full = run_corvane("plugins --long");
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_NE(full.out.find("library:  " CORVANE_MODULE_DIR "/template.so"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("magic:    0:233f52414449414e4345"), std::string::npos) << full.out;
}

TEST(corvane_cli, plugins_says_why_a_module_does_not_load) {
    // One manifest names a library that does not exist and the other cannot be parsed. The
    // listings are joined by &&, so each must exit with 0 in spite of the broken modules. The JSON
    // is kept in a file and printed after the table, which lets one run serve both checks.
    const shell_result run = run_shell(
        "mkdir modules\n"
        "printf 'library = gone.so\\ntype = corvane\\nroles = output\\naccepts = .gone\\nmerit = 5\\nabi = 1\\n' "
        "> modules/gone.brevane\n"
        "printf 'this is not a manifest\\n' > modules/garbled.brevane\n"
        "export BREVANE_PLUGIN_PATH=$PWD/modules\n"
        "$CORVANE plugins --json > plugins.json && $CORVANE plugins && cat plugins.json");
    ASSERT_EQ(run.status, 0) << run.err;
    // The table ends where a line opens with a brace; without the cut, words of the JSON would
    // become rows as well.
    const auto rows = table(run.out.substr(0, run.out.find("\n{")));
    const auto* gone = row_named(rows, "gone");
    ASSERT_TRUE(gone) << run.out;
    // The fourth column tells whether the module can be used: "no" here, "yes" for the template
    // module below.
    EXPECT_EQ((*gone)[3], "no");
    EXPECT_NE(run.out.find("why: "), std::string::npos);
    // Wrapped to the page in the table, whole in JSON.
    EXPECT_NE(run.out.find("gone.so: No such"), std::string::npos) << run.out;
    // The closing quote straight after "directory" shows that the JSON string ends there and was
    // not broken by wrapping.
    EXPECT_NE(run.out.find("gone.so: No such file or directory\""), std::string::npos) << run.out;
    const auto* garbled = row_named(rows, "garbled");
    ASSERT_TRUE(garbled) << run.out;
    EXPECT_NE(run.out.find("bad manifest"), std::string::npos) << run.out;
    // A broken module spoils no other.
    ASSERT_TRUE(row_named(rows, "template"));
    EXPECT_EQ((*row_named(rows, "template"))[3], "yes");
}

// Listing reads manifests and opens no library (shell completion runs
// `plugins --schemes` on every TAB): the probe's constructor marks its opening.
// Only --long opens each to tell whether it loads.
TEST(corvane_cli, listing_opens_no_module_and_relative_entries_are_refused_once) {
    // The mark stays once it is made, so the order of the commands counts: the plain listings come
    // first, then --long with relative entries, and last --long with the absolute path, which is
    // expected to open the probe. The path given in front of the second --long holds for that
    // command alone; the exported one is back in force for the last.
    const shell_result run = run_shell(
        "mkdir modules\n"
        "cp " PROBE_MODULE_DIR "/marking_probe.so modules/marking.so\n"
        "printf 'library = marking.so\\ntype = tessane\\nroles = input\\naccepts = markprobe: .marking\\nmerit = 5\\n"
        "abi = 1\\n' > modules/marking.brevane\n"
        "export PROBE_LOAD_MARK=$PWD/mark BREVANE_PLUGIN_PATH=$PWD/modules\n"
        "$CORVANE plugins --schemes && $CORVANE plugins > /dev/null && $CORVANE plugins --json > /dev/null\n"
        "test -e mark && echo opened by listing\n"
        "BREVANE_PLUGIN_PATH=modules:.:$PWD/none $CORVANE plugins --long > long.txt 2> long.err\n"
        "test -e mark && echo opened by a relative entry\n"
        "cat long.err >&2\n"
        "$CORVANE plugins --long | grep '^marking'\n"
        "test -e mark && echo opened by --long");
    // The script ends with the test for the mark, so its status is 0 only if the last --long did
    // open the probe.
    ASSERT_EQ(run.status, 0) << run.err;
    // The probe's scheme first (the built modules' schemes follow), then what --long did.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "markprobe:") << run.out;
    EXPECT_EQ(run.out.find("opened by listing"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("opened by a relative entry"), std::string::npos) << run.out;
    // The line picked by grep and the echo after it are sought as one piece, which ties the word
    // "loads" to a library that really was opened.
    EXPECT_NE(run.out.find("\nmarking  tessane  input  loads\nopened by --long\n"), std::string::npos) << run.out;
    // Comparing all of standard error shows that each relative entry is reported once, and that
    // the absolute entry $PWD/none, though no such directory is made, adds no message.
    EXPECT_EQ(run.err,
              "corvane: module path entry 'modules' is not searched: it is not an absolute path\n"
              "corvane: module path entry '.' is not searched: it is not an absolute path\n");
}

// Compares the whole map, so an added, missing or renamed property fails the test while a change
// of column width does not. The values agree with one another: 250 frames at 25 fps are 10 s.
TEST(corvane_cli, info_shows_the_properties_of_an_input) {
    const shell_result run = run_corvane("info template:");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, std::string> expected = {
        {"uri", "template:"},
        {"plugin", "template"},
        {"mime-type", "-"},
        {"duration", "10 s (0:00:10.000)"},
        {"frames", "250 at 25/1 = 25 fps"},
        {"seekable", "yes"},
        {"video", "512x512, sar 1/1"},
        {"audio", "none"},
        {"streams", "1"},
        {"stream-0", "video 0: 512x512, 250 frames, read"}};
    EXPECT_EQ(fields(run.out), expected);
}

// Each command line with its exit status and the first line it prints: on
// standard output when it succeeds, on standard error (the only line there)
// when it fails.
TEST(corvane_cli, command_lines_answer_with_status_and_first_line) {
    struct command_case {
        const char* arguments;
        int status;
        const char* first_line;  // what the line starts with
    };
    // Status 1 stands for a well-formed command whose input, output or range cannot be used, and 2
    // for a command line that is itself wrong. Help wins over a bad value, as in "copy a b --start
    // x --help". A bare 250 is seconds and lies far past the end; 10s is 10 x 25 = frame 250, just
    // after the last frame, 249.
    const command_case cases[] = {
        {"--version", 0, "corvane " CORVANE_VERSION},
        {"--help", 0, "usage: corvane COMMAND [ARGUMENTS]"},
        {"help", 0, "usage: corvane COMMAND [ARGUMENTS]"},
        {"help copy", 0, "usage: corvane copy INPUT OUTPUT [--start AT] [--duration LENGTH | --to AT]"},
        {"help --help", 0, "usage: corvane help [COMMAND | MODULE]"},
        {"--help info", 0, "usage: corvane info URI [--json]"},
        {"copy --help", 0, "usage: corvane copy INPUT OUTPUT"},
        {"copy a b --start x --help", 0, "usage: corvane copy INPUT OUTPUT"},
        {"info --help", 0, "usage: corvane info URI [--json]"},
        {"image -h", 0, "usage: corvane image PATH [--out FILE|-] [--ppm FILE|-]"},
        {"plugins --help", 0, "usage: corvane plugins [--long] [--json]"},
        {"info template:", 0, "uri           template:"},
        {"info template: --json", 0, "{"},
        {"plugins", 0, "name      type"},
        {"plugins --json", 0, "{"},
        {"plugins --schemes", 0, "openal:"},
        {"copy template: template: --to 0", 0, ""},
        {"info nosuch:", 1, "corvane: no module accepts 'nosuch:' for input"},
        {"copy nosuch: template:", 1, "corvane: no module accepts 'nosuch:' for input"},
        {"copy template: nosuch:", 1, "corvane: no module accepts 'nosuch:' for output"},
        {"image /no/such/dir/picture.nosuchformat", 1,
         "corvane: no module accepts '/no/such/dir/picture.nosuchformat' for input"},
        {"copy /no/such/dir/clip.wav template:", 1, "corvane: modules sndfile and ffmpeg refused '/no/such/dir/clip.wav'"},
        {"copy template: template: --start 250", 1,
         "corvane: --start 250 is past the end of 'template:' (250 frames)"},
        {"copy template: template: --start 10s", 1,
         "corvane: --start 10s is past the end of 'template:' (250 frames)"},
        {"help frobnicate", 2, "corvane: unknown command 'frobnicate'"},
        {"frobnicate", 2, "corvane: unknown command 'frobnicate'"},
        {"inf template:", 2, "corvane: unknown command 'inf' (did you mean 'info'?)"},
        {"plugin", 2, "corvane: unknown command 'plugin' (did you mean 'plugins'?)"},
        {"cpoy a b", 2, "corvane: unknown command 'cpoy' (did you mean 'copy'?)"},
        {"copy template: template: --frame 3", 2, "corvane: unknown option '--frame' (did you mean '--frames'?)"},
        {"info template: --jsno", 2, "corvane: unknown option '--jsno' (did you mean '--json'?)"},
        {"plugins --lnog", 2, "corvane: unknown option '--lnog' (did you mean '--long'?)"},
        {"copy template: template: --speed 2", 2, "corvane: unknown option '--speed'"},
        {"info", 2, "corvane: info needs one URI"},
        {"copy template:", 2, "corvane: copy needs INPUT and OUTPUT"},
        {"copy template: template: --frames many", 2, "corvane: --frames takes a count"},
        {"copy template: template: --start -1", 2, "corvane: --start takes seconds (30, 1.5 or 1.5s)"},
        {"copy template: template: --start 1:60", 2, "corvane: --start takes seconds"},
        {"copy template: template: --start 12g", 2, "corvane: --start takes seconds"},
        {"copy template: template: --duration 1.5.2", 2, "corvane: --duration takes seconds"},
        {"copy template: template: --every 0", 2, "corvane: --every takes a count 1 .. 1000000, not '0'"},
        {"copy template: template: --every -2", 2, "corvane: --every takes a count"},
        {"copy template: template: --to 2s --start 3s", 2, "corvane: --to lies before --start"},
        {"copy template: template: --to 2 --duration 2", 2, "corvane: give one of --duration, --to and --frames"},
        {"copy template: template: --start", 2, "corvane: option '--start' needs a value"},
        {"info template: --json=yes", 2, "corvane: option '--json' takes no value"},
        {"image 8.falloff --ppm", 2, "corvane: option '--ppm' needs a value"},
        {"image 8.falloff --threads 0", 2, "corvane: --threads takes a count from 1 to 1024"},
        {"image 8.falloff --threads 99999999999", 2, "corvane: --threads takes a count from 1 to 1024"},
        {"plugins extra", 2, "corvane: plugins takes no arguments"},
        {"plugins --schemes --long", 2, "corvane: --schemes goes alone, and --json with --long at most"},
    };
    for (const command_case& c : cases) {
        const shell_result run = run_corvane(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.err;
        const std::string& shown = c.status == 0 ? run.out : run.err;
        // Without a newline find gives npos, and substr then takes the whole text.
        const std::string first = shown.substr(0, shown.find('\n'));
        // Only as many characters as the row gives are compared. An empty first_line therefore
        // fits whatever is printed, and the "--to 0" row checks the status alone.
        EXPECT_EQ(first.substr(0, std::string(c.first_line).size()), c.first_line) << c.arguments;
        if (c.status != 0) {
            EXPECT_EQ(line_count(run.err), 1) << c.arguments << ": " << run.err;
            // Standard output can carry picture data, so a failed command must leave it empty and
            // not mix messages into it.
            EXPECT_EQ(run.out, "") << c.arguments;
        }
    }
}

TEST(corvane_cli, no_arguments_print_the_usage_and_fail) {
    const shell_result run = run_corvane("");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(run.err.rfind("usage: corvane COMMAND [ARGUMENTS]\n", 0), 0u) << run.err;
    // The newline and two blanks before the name find the command's own entry in the list, not a
    // mention of it within another line.
    for (const char* command : {"info", "copy", "image", "plugins", "help"})
        EXPECT_NE(run.err.find("\n  " + std::string(command) + " "), std::string::npos) << command;
}

TEST(corvane_cli, copy_onto_its_own_input_is_refused_and_leaves_the_file) {
    // The output is the input spelled differently, with "./" and a query, so comparing the two
    // arguments as text would not catch it. The status is saved at once because the checksum test
    // would replace $?, and exit hands it back at the end.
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

// The files the output would write against the files the input reads:
// sequences expanded, file: URIs decoded, links followed to their inode.
TEST(corvane_cli, copy_onto_any_file_of_its_input_is_refused) {
    // Makes a sound file with a symbolic and a hard link to it, and five pictures numbered 0000 to
    // 0004. One checksum over the sound and all the pictures is taken before the copy, so damage
    // to any of them shows.
    const char* make = "sox -n -r 8000 -c 1 tone.wav synth 0.2 sine 440 && mkdir seq && "
                       "for n in 0 1 2 3 4; do convert -size 4x4 xc:gray$((n * 20)) seq/000$n.png; done && "
                       "ln -s tone.wav link.wav && ln tone.wav hard.wav && before=$(cat tone.wav seq/000[0-4].png | md5sum)\n";
    // Five frames written from start=1 would land on 0001 to 0005 and overlap the input, so the
    // copy is refused. From start=5 they become 0005 to 0009, clear of it, and the copy succeeds.
    // In the file: row, t%6Fne.wav is tone.wav once decoded.
    const struct {
        const char* copy;
        int status;
    } rows[] = {
        {"'seq/%04d.png' 'seq/%04d.png?start=1'", 1},
        {"'seq/%04d.png' seq/0003.png", 1},
        {"seq/0002.png 'seq/%04d.png?start=2'", 1},
        {"tone.wav \"file://$PWD/t%6Fne.wav\"", 1},
        {"tone.wav link.wav", 1},
        {"tone.wav hard.wav", 1},
        {"'seq/%04d.png' 'seq/%04d.png?start=5'", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.copy);
        // The inputs are made anew for each row, so one row cannot spoil the next. The mkdir in
        // the setup must succeed, which needs each run to start in a directory that has no seq
        // yet.
        const shell_result run = run_shell(std::string(make) + "$CORVANE copy " + row.copy +
                                           "; status=$?\n[ \"$(cat tone.wav seq/000[0-4].png | md5sum)\" = \"$before\" ] && "
                                           "echo unchanged\nexit $status");
        EXPECT_EQ(run.status, row.status) << run.err;
        // This holds for the successful row too, since its output goes to new names beside the
        // input.
        EXPECT_EQ(run.out, "unchanged\n") << run.err;
        if (row.status == 1) {
            EXPECT_NE(run.err.find("is the input itself"), std::string::npos) << run.err;
        }
    }
}

TEST(corvane_cli, copy_writes_the_chosen_frames_and_nothing_else) {
    // Frame n has the grey level trunc(n x 1.02), so frames 125, 126 and 127 give 127, 128 and
    // 129.
    const shell_result run = run_corvane("copy template: template: --start 125f --frames 3");
    ASSERT_EQ(run.status, 0) << run.err;
    // No terminal: no progress bar.
    EXPECT_EQ(run.err, "");
    // Comparing inside EXPECT_TRUE keeps a failure from printing more than 2 MB of pixels; the
    // size is shown instead.
    EXPECT_TRUE(run.out == grey_ppm(512, 512, 127) + grey_ppm(512, 512, 128) + grey_ppm(512, 512, 129))
        << run.out.size() << " bytes";
    // A count that runs past the end is cut, not refused: of the nine frames asked for, only 248
    // and 249 exist, with levels 252 and 253.
    const shell_result clamped = run_corvane("copy template: template: --start 248f --frames 9");
    ASSERT_EQ(clamped.status, 0) << clamped.err;
    EXPECT_TRUE(clamped.out == grey_ppm(512, 512, 252) + grey_ppm(512, 512, 253));
    // The same frames by time: 5 s at 25 fps is frame 125, and the 0.1 s after
    // it end in frame 127; and as a clock time up to a point.
    // A bare number is seconds, as ffmpeg and sox read it.
    for (const char* range : {"--start 5s --duration 0.1", "--start 0:05 --to 5.1s", "--start 125f --to 128f",
                              "--start 5 --frames 3", "--start 5 --duration 3f"}) {
        // The end of a range is exclusive, so --to 128f stops after frame 127. A time that falls
        // inside a frame takes that frame in: 5.1 s is 127.5 frames, which again makes 127 the
        // last.
        const shell_result timed = run_corvane(std::string("copy template: template: ") + range);
        ASSERT_EQ(timed.status, 0) << timed.err;
        EXPECT_TRUE(timed.out == run.out) << range << ": " << timed.out.size() << " bytes";
    }
    // Every second frame of the range.
    const shell_result every = run_corvane("copy template: template: --start 125f --frames 6 --every 2");
    // The count of 6 sets the range, 125 to 130, before --every thins it. Frames 125, 127 and 129
    // remain, with levels 127, 129 and 131.
    ASSERT_EQ(every.status, 0) << every.err;
    EXPECT_TRUE(every.out == grey_ppm(512, 512, 127) + grey_ppm(512, 512, 129) + grey_ppm(512, 512, 131));
    // A count of zero is a valid request that prints nothing, not an error.
    const shell_result none = run_corvane("copy template: template: --frames 0");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

TEST(corvane_cli, output_that_cannot_be_written_is_an_error) {
    struct sink {
        const char* line;
        // Sought within the last line of standard error. The Matroska row gives its whole line
        // with the newline, so any extra text in the message would fail.
        const char* reason;
    };
    // Writes to /dev/full fail for lack of space, >&- starts the tool with standard output closed,
    // and true exits without reading the pipe. That last row can give status 1 only if the shell
    // reports a failure on the left of a pipe, and if the tool outlives SIGPIPE to print its
    // message.
    const sink sinks[] = {
        {"$CORVANE copy template: template: > /dev/full", "No space left on device"},
        {"$CORVANE copy template: template: >&-", "Bad file descriptor"},
        {"$CORVANE copy template: template: | true", "Broken pipe"},
        {"$CORVANE info template: > /dev/full", "No space left on device"},
        {"$CORVANE image 16.falloff --ppm - > /dev/full", "No space left on device"},
        {"$CORVANE image 16.falloff --ppm /dev/full", "cannot write '/dev/full': No space left on device"},
        // Sound into Matroska fails at its end; the reason names the file once.
        {"d=$(mktemp -d) && cd \"$d\" && sox -n -r 8000 -c 1 n.wav synth 0.2 sine 440 && ln -s /dev/full full.mkv && "
         "$CORVANE copy n.wav full.mkv; s=$?; rm -r \"$d\"; exit $s",
         "corvane: cannot finish 'full.mkv': cannot write the end of the file: No space left on device\n"},
    };
    for (const sink& s : sinks) {
        const shell_result run = run_shell(s.line);
        EXPECT_EQ(run.status, 1) << s.line;
        // image --ppm - puts the picture's properties before it.
        const std::string last_line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        // The search for last_line starts before the final newline, so it finds the end of the
        // line before. If there is just one line, npos + 1 wraps to 0 and the whole text is taken.
        EXPECT_EQ(last_line.rfind("corvane: ", 0), 0u) << s.line << ": " << run.err;
        EXPECT_NE(last_line.find(s.reason), std::string::npos) << s.line << ": " << run.err;
        // The first and the last occurrence are the same only when the prefix stands there once.
        EXPECT_EQ(run.err.find("corvane: "), run.err.rfind("corvane: ")) << "more than one message: " << run.err;
    }
}

TEST(corvane_cli, progress_bar_shows_media_time_and_speed_on_a_terminal) {
    // script gives the tool a terminal for standard error (and out, sent on to /dev/null).
    const shell_result run =
        run_shell("script -qec \"$CORVANE copy template: template: --frames 40 > /dev/null\" /dev/null");
    // With -e, script exits with the status of the command it ran, so this is the tool's own
    // status. What the tool writes to the terminal comes out of script's standard output, which is
    // why the bar is sought in run.out.
    ASSERT_EQ(run.status, 0) << run.err;
    // 40 frames at 25 fps: 1.6 s of media, all of it done at the end.
    EXPECT_NE(run.out.find("[########################]  0:01.60 / 0:01.60  "), std::string::npos) << run.out;
    // The speed changes from run to run, so no figure is expected.
    EXPECT_NE(run.out.find("x"), std::string::npos) << run.out;
}

TEST(corvane_cli, image_prints_the_picture_and_writes_its_first_slice_as_ppm) {
    const shell_result run = run_corvane("image 8.falloff --ppm slice.ppm && cat slice.ppm");
    ASSERT_EQ(run.status, 0) << run.err;
    // Loading the same picture through the library gives the pixels to compare with, apart from
    // what the tool prints.
    const ts::picture_ptr volume = ts::load("8.falloff");
    ASSERT_TRUE(volume);
    std::string slice = "P6\n8 8\n255\n";
    // The first slice is the first 8 x 8 = 64 bytes, as rows of pitch 8 have no padding. Each grey
    // byte is repeated for red, green and blue.
    for (int i = 0; i < 64; ++i) slice += std::string(3, static_cast<char>(volume->data()[i]));
    const std::string header = "width         8\nheight        8\ndepth         8\nformat        l8\n"
                               "pitch         8\nbytes         512\nchecksum      ";
    EXPECT_EQ(run.out.substr(0, header.size()), header);
    // The properties come first and cat adds the file after them, so the slice must be the very
    // end of the output. The checksum between the two is left to the xxhsum run below.
    EXPECT_EQ(run.out.substr(run.out.size() - slice.size()), slice);
    // The checksum is XXH3-64 of the pixel rows, as xxhsum gives it for the same bytes.
    const test_support::scratch_directory scratch;
    // All eight slices go in, 8 x 8 x 8 = 512 bytes, because the checksum covers the whole volume
    // and not only the slice written as PPM.
    scratch.write("volume.raw", std::string(reinterpret_cast<const char*>(volume->data()), 512));
    // sed turns the checksum line into the form that xxhsum -c reads, and xxhsum then hashes
    // volume.raw itself. The name in that line is relative, so the subshell first changes to the
    // scratch directory, without moving the tool on the left of the pipe.
    const shell_result sum = run_shell("$CORVANE image 8.falloff | sed -n 's/^checksum *xxh3:/XXH3 (volume.raw) = /p' | "
                                       "(cd '" + scratch.str() + "' && xxhsum -H3 -c -)");
    EXPECT_EQ(sum.status, 0) << sum.out << sum.err;
    // To standard output the picture goes alone; its properties go to standard error.
    const shell_result piped = run_corvane("image 8.falloff --ppm -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, slice);
    EXPECT_EQ(piped.err.substr(0, header.size()), header);
}

TEST(corvane_cli, help_and_version) {
    const shell_result help = run_corvane("--help");
    EXPECT_EQ(help.status, 0);
    // Only key phrases are sought, so the wording around them may change without breaking the
    // test.
    for (const char* command : {"plugins", "info URI", "copy INPUT OUTPUT", "image PATH", "exit status"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    const shell_result version = run_corvane("--version");
    EXPECT_EQ(version.status, 0);
    // The version macro joins the literals at compile time, and the full comparison allows no text
    // beyond this one line.
    EXPECT_EQ(version.out, "corvane " CORVANE_VERSION "\n");
}
