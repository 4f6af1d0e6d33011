#pragma once
// Runs command lines the way a user types them, and keeps what they print.
#include <string>

struct shell_result {
    int status = -1;  // exit status; 128 + signal number when killed
    std::string out;
    std::string err;
};

// Runs the line with bash -o pipefail in a fresh temporary directory (the
// working directory), capturing standard output and standard error. The line
// may use $CORVANE for the built tool.
shell_result run_shell(const std::string& line);

// run_shell("$CORVANE " + arguments).
shell_result run_corvane(const std::string& arguments);

// The lines of text, without their newlines.
int line_count(const std::string& text);
