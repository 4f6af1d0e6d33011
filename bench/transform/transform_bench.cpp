// transform_bench [ROUNDS [MINUTES]]: whole commands, timed round after
// round, medians compared:
//   (a) a 1080p H.264 clip (10 s) to 640x360 H.264, libx264 CRF 23 preset
//       medium yuv420p: corvane copy --size 640x360 against ffmpeg -vf
//       scale=640:360 with the same encoder settings (goal: at least 1.0x);
//   (b) MINUTES (30 by default) of 96 kHz stereo FLAC to a 44.1 kHz WAV:
//       corvane copy --rate 44100 against ffmpeg -ar 44100 and sox -r 44100
//       (goal: faster than both).
// The fixtures are made once in the build tree by ffmpeg.
#include "interleaved.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string directory = BENCH_DIR;
const std::string corvane = std::string("'") + CORVANE_BIN_DIR + "/corvane'";

// Processor seconds (user and system) of each case's runs, beside the wall
// clock the rounds time: on a machine others share, the steadier figure.
std::map<std::string, std::vector<double>> processor_seconds;

double children_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool shell(const std::string& line) { return std::system((line + " > /dev/null 2>&1").c_str()) == 0; }

// Each output is removed first: a store that replaces a file syncs it
// before the rename, which a new file does not need and the peers never do.
bool timed_shell(const std::string& name, const std::string& output, const std::string& line) {
    std::remove(output.c_str());
    const double before = children_seconds();
    const bool ok = shell(line);
    processor_seconds[name].push_back(children_seconds() - before);
    return ok;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string fixture(const std::string& name, const std::string& arguments) {
    const std::string path = directory + "/" + name;
    if (!std::ifstream(path).good()) {
        std::printf("making %s ...\n", name.c_str());
        if (!shell("ffmpeg -nostdin -v error -y " + arguments + " '" + path + ".part' && mv '" + path + ".part' '" +
                   path + "'"))
            return {};
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const std::string movie = fixture("clip_1080p.mp4",
                                      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx264 "
                                      "-preset veryfast -pix_fmt yuv420p -f mp4");
    const std::string flac = fixture("sound_96k_" + std::to_string(minutes) + "min.flac",
                                     "-f lavfi -i sine=frequency=997:sample_rate=96000:duration=" +
                                         std::to_string(minutes * 60) +
                                         " -af 'aformat=s16,pan=stereo|c0=c0|c1=0.5*c0' -c:a flac -f flac");
    if (movie.empty() || flac.empty()) {
        std::fprintf(stderr, "cannot make the fixtures\n");
        return 1;
    }
    const std::string encoder = " -c:v libx264 -crf 23 -preset medium -pix_fmt yuv420p";
    const std::vector<bench::timed_case> cases = {
        {"(a) corvane copy --size 640x360",
         [&] { return timed_shell("(a) corvane", directory + "/ours.mp4", corvane + " copy '" + movie + "' '" + directory + "/ours.mp4' --size 640x360"); }},
        {"(a) ffmpeg -vf scale=640:360",
         [&] {
             return timed_shell("(a) ffmpeg", directory + "/peer.mp4", "ffmpeg -nostdin -v error -y -i '" + movie + "' -vf scale=640:360" +
                                                  encoder + " '" + directory + "/peer.mp4'");
         }},
        {"(b) corvane copy --rate 44100",
         [&] { return timed_shell("(b) corvane", directory + "/ours.wav", corvane + " copy '" + flac + "' '" + directory + "/ours.wav' --rate 44100"); }},
        {"(b) ffmpeg -ar 44100",
         [&] {
             return timed_shell("(b) ffmpeg", directory + "/ffmpeg.wav", "ffmpeg -nostdin -v error -y -i '" + flac + "' -ar 44100 '" + directory +
                                                  "/ffmpeg.wav'");
         }},
        {"(b) sox -r 44100",
         [&] { return timed_shell("(b) sox", directory + "/sox.wav", "sox '" + flac + "' -r 44100 '" + directory + "/sox.wav'"); }},
    };
    std::printf("%d rounds; (b) is %d minutes of sound\n", rounds, minutes);
    const auto ms = bench::interleaved_medians(cases, rounds);
    bool met = bench::report_ratio(ms, "(a) corvane copy --size 640x360", "(a) ffmpeg -vf scale=640:360", 1.0, false,
                                   "speed against");
    met &= bench::report_ratio(ms, "(b) corvane copy --rate 44100", "(b) ffmpeg -ar 44100", 1.0, false, "speed against");
    met &= bench::report_ratio(ms, "(b) corvane copy --rate 44100", "(b) sox -r 44100", 1.0, false, "speed against");
    std::printf("processor seconds (user + system, median):\n");
    for (const auto& [name, values] : processor_seconds) std::printf("  %-14s %8.2f s\n", name.c_str(), median_of(values));
    const auto ratio = [&](const char* ours, const char* peer) {
        std::printf("  %s against %s: %.2fx less processor time\n", ours, peer,
                    median_of(processor_seconds[peer]) / std::max(1e-9, median_of(processor_seconds[ours])));
    };
    ratio("(a) corvane", "(a) ffmpeg");
    ratio("(b) corvane", "(b) ffmpeg");
    ratio("(b) corvane", "(b) sox");
    return met ? 0 : 2;
}
