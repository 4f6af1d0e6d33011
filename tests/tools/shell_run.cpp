#include "shell_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

shell_result run_shell(const std::string& line) {
    char pattern[] = "/tmp/corvane-cli-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    std::ofstream(directory + "/line.sh") << "cd '" << directory << "'\nCORVANE='" << CORVANE_BIN_DIR
                                          << "/corvane'\n" << line << "\n";
    const std::string command = "bash -o pipefail '" + directory + "/line.sh' > '" + directory + "/out' 2> '" +
                                directory + "/err'";
    const int status = std::system(command.c_str());
    shell_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(directory + "/out");
    result.err = read_file(directory + "/err");
    if (std::system(("rm -rf '" + directory + "'").c_str()) != 0) result.status = -1;
    return result;
}

shell_result run_corvane(const std::string& arguments) { return run_shell("$CORVANE " + arguments); }

int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}
