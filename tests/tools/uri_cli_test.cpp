// corvane names files the way the framework's URI reader says: a query and a
// fragment after a plain path, a file name holding '?' taken whole when such a
// file exists, and percent-encoded file: URIs.
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(corvane_uris, name_files_as_the_uri_reader_says) {
    struct uri_case {
        const char* uri;     // in a directory holding n.wav and q?fps=5.wav, 0.2 s each at 8000 Hz
        const char* frames;  // the frames line of corvane info
    };
    const std::vector<uri_case> table = {
        {"n.wav", "5 at 25/1 = 25 fps"},
        {"n.wav?fps=10", "2 at 10/1 = 10 fps"},
        {"n.wav#t=0.1", "5 at 25/1 = 25 fps"},
        {"n.wav?fps=10#fps=5", "2 at 10/1 = 10 fps"},
        {"./q?fps=5.wav", "5 at 25/1 = 25 fps"},  // that file exists: its name is not split
        {"file://$PWD/q%3Ffps=5.wav", "5 at 25/1 = 25 fps"},
        {"file://$PWD/q%3Ffps=5.wav?fps=5", "1 at 5/1 = 5 fps"},
        {"FILE:n.wav?fps=40", "8 at 40/1 = 40 fps"},
    };
    for (const uri_case& row : table) {
        SCOPED_TRACE(row.uri);
        const shell_result run = run_shell("sox -n -r 8000 -c 1 n.wav synth 0.2 sine 440 && cp n.wav 'q?fps=5.wav' && "
                                           "$CORVANE info \"" + std::string(row.uri) + "\" | grep '^frames'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "frames        " + std::string(row.frames) + "\n");
    }
}
