// Frames per second of the 250-frame 512 x 512 PPM clip, written by
//   corvane copy template: template:
//   ffmpeg generating the same clip (lavfi colour source, image2pipe of PPM),
//     free to use every core, and pinned to one core as our copy runs on one
//   a plain loop that fwrites the same bytes (the limit)
// each into /dev/null and into a pipe read by cat > /dev/null. Every figure is
// the median of several runs of the whole process, start-up included.
//
// Usage: template_copy_bench [RUNS]   (15 by default)
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int clip_frames = 250;
constexpr int side = 512;

// The bytes corvane writes, in the plainest way: one buffer, filled and
// written per frame. With wide_pipe, first the 1 MiB pipe buffer that
// corvane copy asks for, to show the limit under the same terms.
int plain_loop(bool wide_pipe) {
    if (wide_pipe) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    std::vector<unsigned char> raster(static_cast<std::size_t>(side) * side * 3);
    for (int position = 0; position < clip_frames; ++position) {
        std::memset(raster.data(), position * 102 / 100, raster.size());
        std::fprintf(stdout, "P6\n%d %d\n255\n", side, side);
        if (std::fwrite(raster.data(), 1, raster.size(), stdout) != raster.size() || std::fflush(stdout) != 0)
            return 1;
    }
    return 0;
}

struct producer {
    const char* name;
    std::vector<std::string> argv;
};

// Starts argv with standard input and output on the given descriptors.
pid_t start(const std::vector<std::string>& argv, int in, int out, const std::vector<int>& close_in_child) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    for (int fd : close_in_child) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool finished_well(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds for one run of the producer into /dev/null, or through a pipe to cat; negative on failure.
double time_run(const producer& p, bool through_pipe) {
    const int null = open("/dev/null", O_WRONLY);
    const auto begin = std::chrono::steady_clock::now();
    bool ok = false;
    if (!through_pipe) {
        ok = finished_well(start(p.argv, -1, null, {}));
    } else {
        int ends[2];
        if (pipe(ends) != 0) return -1.0;
        const pid_t reader = start({"cat"}, ends[0], null, {ends[1]});
        const pid_t writer = start(p.argv, -1, ends[1], {ends[0]});
        close(ends[0]);
        close(ends[1]);
        const bool wrote = finished_well(writer);
        ok = finished_well(reader) && wrote;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    close(null);
    return ok ? seconds : -1.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// The first processor this program may run on, for pinning FFmpeg to one.
std::string one_processor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) return std::to_string(cpu);
    return "0";
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--plain-loop") == 0)
        return plain_loop(argc == 3 && std::strcmp(argv[2], "--wide-pipe") == 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::vector<std::string> ffmpeg = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                             "color=gray:s=512x512:r=25:d=10", "-f", "image2pipe", "-c:v", "ppm", "-"};
    std::vector<std::string> pinned_ffmpeg = {"taskset", "-c", one_processor()};
    pinned_ffmpeg.insert(pinned_ffmpeg.end(), ffmpeg.begin(), ffmpeg.end());
    const producer producers[] = {
        {"corvane copy", {CORVANE_BIN_DIR "/corvane", "copy", "template:", "template:"}},
        {"ffmpeg", ffmpeg},
        {"plain fwrite loop", {argv[0], "--plain-loop"}},
        {"  with 1 MiB pipe", {argv[0], "--plain-loop", "--wide-pipe"}},
        {"ffmpeg on 1 core", pinned_ffmpeg},
    };
    constexpr int producer_count = sizeof producers / sizeof producers[0];
    // Rounds of one run each, so that a machine that speeds up or slows down
    // over time favours none of them.
    std::vector<double> rates[producer_count][2];
    for (int round = 0; round < runs; ++round)
        for (int p = 0; p < producer_count; ++p)
            for (int sink = 0; sink < 2; ++sink) {
                const double seconds = time_run(producers[p], sink == 1);
                if (seconds <= 0.0) {
                    std::fprintf(stderr, "%s failed\n", producers[p].name);
                    return 2;
                }
                rates[p][sink].push_back(clip_frames / seconds);
            }
    double rate[producer_count][2] = {};
    std::printf("%-18s %14s %14s   (frames/s, median of %d runs)\n", "", "/dev/null", "pipe to cat", runs);
    for (int p = 0; p < producer_count; ++p) {
        for (int sink = 0; sink < 2; ++sink) rate[p][sink] = median(rates[p][sink]);
        std::printf("%-18s %14.0f %14.0f\n", producers[p].name, rate[p][0], rate[p][1]);
    }
    const double null_ratio = rate[1][0] > 0 ? rate[0][0] / rate[1][0] : 0.0;
    const double pipe_ratio = rate[2][1] > 0 ? rate[0][1] / rate[2][1] : 0.0;
    const bool null_goal = null_ratio >= 5.0, pipe_goal = pipe_ratio >= 0.9;
    std::printf("\n/dev/null: corvane %.1fx ffmpeg (goal 5x): %s\n", null_ratio, null_goal ? "met" : "MISSED");
    if (rate[4][0] > 0)
        std::printf("           corvane %.1fx ffmpeg pinned to one core, as corvane copy runs on one\n",
                    rate[0][0] / rate[4][0]);
    std::printf("pipe:      corvane %.2f of the plain loop (goal 0.90): %s\n", pipe_ratio, pipe_goal ? "met" : "MISSED");
    if (rate[3][1] > 0)
        std::printf("           corvane %.2f of the plain loop through the same 1 MiB pipe buffer\n",
                    rate[0][1] / rate[3][1]);
    return null_goal && pipe_goal ? 0 : 1;
}
