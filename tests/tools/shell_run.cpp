#include "shell_run.hpp"

#include "scratch_directory.hpp"

#include <sys/wait.h>

#include <cstdlib>

shell_result run_shell(const std::string& line) {
    const test_support::scratch_directory scratch;
    const std::string directory = scratch.str();
    scratch.write("line.sh", "cd '" + directory + "'\nCORVANE='" + CORVANE_BIN_DIR + "/corvane'\n" + line + "\n");
    const std::string command = "bash -o pipefail '" + directory + "/line.sh' > '" + directory + "/out' 2> '" +
                                directory + "/err'";
    const int status = std::system(command.c_str());
    shell_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = test_support::read_file(directory + "/out");
    result.err = test_support::read_file(directory + "/err");
    return result;
}

shell_result run_corvane(const std::string& arguments) { return run_shell("$CORVANE " + arguments); }

int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}
