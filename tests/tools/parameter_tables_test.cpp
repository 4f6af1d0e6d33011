// Each module's query parameters are said once, in its manifest; the tool,
// the manual page and the README say the same.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(parameter_tables, the_tool_the_manual_and_the_readme_list_every_parameter) {
    // module role.name kind default, one line each, from what the manifests say.
    const shell_result run = run_shell(
        "$CORVANE plugins --json | /usr/bin/python3 -c '\n"
        "import json, sys\n"
        "for m in json.load(sys.stdin)[\"modules\"]:\n"
        "    for p in m[\"parameters\"]:\n"
        "        print(m[\"name\"], p[\"role\"] + \".\" + p[\"name\"], p[\"kind\"].replace(\" \", \"_\"), p[\"default\"] or \"-\")'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string manual = file_text(CORVANE_SOURCE_DIR "/src/tools/corvane.1");
    const std::string readme = file_text(CORVANE_SOURCE_DIR "/README.md");
    ASSERT_NE(manual, "");
    std::istringstream lines(run.out);
    int parameters = 0;
    for (std::string module, key, kind, fallback; lines >> module >> key >> kind >> fallback;) {
        SCOPED_TRACE(module + " " + key);
        ++parameters;
        std::string shown_kind = kind;
        for (char& c : shown_kind) c = c == '_' ? ' ' : c;
        std::string in_readme = shown_kind;
        for (std::size_t at = 0; (at = in_readme.find('|', at)) != std::string::npos; at += 2) in_readme.insert(at, "\\");
        EXPECT_NE(readme.find("| " + module + " | `" + key + "` | " + in_readme + " | " +
                              (fallback == "-" ? "" : fallback) + " |"),
                  std::string::npos);
        if (key.find('*') == std::string::npos) {
            EXPECT_NE(manual.find(key), std::string::npos);
        }
        const shell_result help = run_corvane("help " + module);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("  " + key + "  " + shown_kind + (fallback == "-" ? "\n" : ", default " + fallback + "\n")),
                  std::string::npos)
            << help.out;
    }
    EXPECT_GE(parameters, 20);
}

// A mistyped parameter meets the module's table, whichever the module.
TEST(parameter_tables, every_module_refuses_what_its_table_does_not_list) {
    const shell_result run = run_shell(
        "sox -n -r 8000 -c 1 a.wav synth 0.1 sine 300 && convert -size 4x4 xc:red a.png || exit 9\n"
        "$CORVANE info 'a.wav?fps=5&fps=6'; $CORVANE image 'a.png?x=1'; $CORVANE image a.png --out 'b.exr?compresion=piz'\n"
        "$CORVANE copy a.wav 'b.wav?bits=99999999999999999999'; $CORVANE copy template: 'f%02d.png?strat=1' --frames 1\n"
        "$CORVANE copy template: 'c.mp4?fps=25abc' --frames 1; $CORVANE copy template: 'c.mp4?fps=9999999999' --frames 1\n"
        "ls b.exr b.wav f00.png c.mp4 2> /dev/null");
    ASSERT_NE(run.status, 9) << run.err;
    for (const char* reason : {
             "modules sndfile and ffmpeg refused 'a.wav?fps=5&fps=6': parameter 'fps' is given twice",
             "module qtpix refused 'a.png?x=1': unknown parameter 'x'; it takes pixel",
             "module exr refused 'b.exr?compresion=piz': unknown parameter 'compresion' (did you mean 'compression'?); "
             "it takes type, compression",
             "module sndfile refused 'b.wav?bits=99999999999999999999': bits=99999999999999999999 is none of 16, 24, 32 "
             "or float",
             "module qtpix refused 'f00.png?strat=1': unknown parameter 'strat'",
             "module ffmpeg refused 'c.mp4?fps=25abc': fps=25abc is not a rate N or N/D",
             "module ffmpeg refused 'c.mp4?fps=9999999999': fps=9999999999 is not a rate N or N/D",
         })
        EXPECT_NE(run.err.find(reason), std::string::npos) << reason << "\n" << run.err;
    EXPECT_EQ(run.out.find("b.exr"), std::string::npos) << run.out;  // nothing written
    EXPECT_EQ(run.out.find("c.mp4"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("f00.png"), std::string::npos) << run.out;
}
