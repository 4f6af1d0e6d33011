// How long `corvane info` takes to tell a user about a sound file, against
// the peers people ask the same of: soxi and ffprobe. Also by content: the
// same file without an extension, found by its first bytes. Every figure is
// the median wall time of whole processes, start-up included, on a 10 s
// 44.1 kHz stereo FLAC made here by sox.
//
// Usage: tools_info_bench [RUNS]   (21 by default)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Seconds for one run with standard output and error to /dev/null; negative on failure.
double time_run(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median_seconds(const std::vector<std::string>& argv, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double seconds = time_run(argv);
        if (seconds < 0) return -1.0;
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    char directory[] = "/tmp/tools-info-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    const std::string flac = std::string(directory) + "/song.flac";
    const std::string bare = std::string(directory) + "/song";
    const std::string make = "sox -r 44100 -n -r 44100 -c 2 -b 16 '" + flac + "' synth 10 pinknoise && cp '" + flac +
                             "' '" + bare + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "sox could not make the file\n");
        return 1;
    }
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane";
    struct entry {
        const char* name;
        std::vector<std::string> argv;
    };
    const entry entries[] = {
        {"corvane info", {corvane, "info", flac}},
        {"corvane info --json", {corvane, "info", flac, "--json"}},
        {"corvane info (by content)", {corvane, "info", bare}},
        {"soxi", {"soxi", flac}},
        {"ffprobe -show_streams", {"ffprobe", "-v", "error", "-show_streams", flac}},
    };
    std::vector<double> medians;
    std::printf("median of %d runs, whole process\n", runs);
    for (const entry& e : entries) {
        medians.push_back(median_seconds(e.argv, runs));
        std::printf("  %-28s %8.2f ms\n", e.name, medians.back() * 1e3);
    }
    std::printf("ratios (corvane info / peer): soxi %.2f, ffprobe %.2f; by content / by name %.2f\n",
                medians[0] / medians[3], medians[0] / medians[4], medians[2] / medians[0]);
    std::system(("rm -rf '" + std::string(directory) + "'").c_str());
    for (double m : medians)
        if (m < 0) return 1;
    return 0;
}
