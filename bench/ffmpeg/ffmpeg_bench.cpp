// The ffmpeg module against its peers on the same clips, in one run:
//   (a) sequential decoding to r8g8b8, frames per second, against
//       ffmpeg -threads N -i clip -f rawvideo -pix_fmt rgb24 -y /dev/null
//       with the same N (1, 4, and each's automatic choice);
//   (b) random exact access: 300 seeded indices on a 1080p H.264 clip with
//       GOP 250, milliseconds per frame and the fraction exact, against
//       OpenCV's VideoCapture (CAP_PROP_POS_FRAMES, then read) and PyAV
//       (seek, then decode forward), each judged against its own sequential
//       frames and ours against ffmpeg -f framemd5;
//   (c) encoding template: to MP4 (libx264, CRF 23, preset medium, yuv420p)
//       against ffmpeg encoding the same frames (the PPM stream of
//       `corvane copy template: template:`) with the same settings.
// Timings are medians of RUNS whole runs (3 by default); the clips are made
// once, in this program's directory.
//
// Usage: ffmpeg_bench [RUNS] [SEEKS]
#include <corvane/cv/corvane.hpp>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cv = vesk::corvane::cv;

namespace {

const std::string directory = BENCH_DIR;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const bool done = ::pclose(pipe) == 0;
    if (out) *out = text;
    return done;
}

double timed(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(command)) std::fprintf(stderr, "ffmpeg_bench: failed: %s\n", command.c_str());
    return seconds_since(start);
}

template <typename Run>
double median(int runs, Run once) {
    std::vector<double> figures;
    for (int i = 0; i < runs; ++i) figures.push_back(once());
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

std::string make(const std::string& name, const std::string& arguments) {
    const std::string file = directory + "/" + name;
    if (!std::ifstream(file).good() && !run("ffmpeg -nostdin -v error -y " + arguments + " '" + file + "' < /dev/null"))
        std::fprintf(stderr, "ffmpeg_bench: cannot make %s\n", name.c_str());
    return file;
}

std::string md5_of(const cv::picture_ptr& picture) {
    if (!picture || !picture->data()) return "";
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    for (int y = 0; y < picture->height(); ++y)
        av_md5_update(md5, picture->data() + static_cast<std::ptrdiff_t>(y) * picture->pitch(),
                      static_cast<std::size_t>(picture->width()) * 3);
    std::uint8_t digest[16];
    av_md5_final(md5, digest);
    av_free(md5);
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::vector<std::string> frame_md5s(const std::string& clip) {
    std::string out;
    run("ffmpeg -nostdin -v error -i '" + clip + "' -map 0:v:0 -fps_mode passthrough -pix_fmt rgb24 -f framemd5 -", &out);
    std::vector<std::string> md5s;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(' ') + 1));
    return md5s;
}

void sequential(const std::string& clip, int runs) {
    std::printf("(a) sequential decoding to r8g8b8 of %s\n", clip.c_str());
    std::printf("    %-8s %12s %12s %8s\n", "threads", "ours fps", "ffmpeg fps", "ratio");
    for (int threads : {1, 4, 0}) {
        int frames = 0;
        const double ours = median(runs, [&] {
            const auto start = std::chrono::steady_clock::now();
            const cv::input_ptr input = cv::create_input(clip + "?threads=" + std::to_string(threads));
            if (!input) return 1e9;
            frames = input->get_frames();
            for (int k = 0; k < frames; ++k) {
                input->seek(k, false);
                input->fetch();
            }
            return seconds_since(start);
        });
        const double peer = median(runs, [&] {
            return timed("ffmpeg -nostdin -v error -threads " + std::to_string(threads) + " -i '" + clip +
                         "' -f rawvideo -pix_fmt rgb24 -y /dev/null");
        });
        std::printf("    %-8s %12.1f %12.1f %8.3f\n", threads == 0 ? "auto" : std::to_string(threads).c_str(),
                    frames / ours, frames / peer, peer / ours);
    }
}

void random_access(const std::string& clip, int seeks) {
    const std::vector<std::string> oracle = frame_md5s(clip);
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> any_frame(0, static_cast<int>(oracle.size()) - 1);
    std::vector<int> indices;
    for (int i = 0; i < seeks; ++i) indices.push_back(any_frame(random));
    std::printf("(b) random exact access, %d seeded indices of %zu frames, %s\n", seeks, oracle.size(), clip.c_str());
    const cv::input_ptr input = cv::create_input(clip);
    if (!input) return;
    int exact = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int k : indices) {
        input->seek(k, false);
        exact += md5_of(input->fetch()->get_image()) == oracle[static_cast<std::size_t>(k)];
    }
    const double ours = seconds_since(start) * 1000 / seeks;
    std::printf("    %-8s %10.2f ms/frame  %6.2f %% exact\n", "ours", ours, 100.0 * exact / seeks);
    std::string list;
    for (int k : indices) list += (list.empty() ? "" : ",") + std::to_string(k);
    std::string out;
    run("/usr/bin/python3 '" PEERS_SCRIPT "' '" + clip + "' " + list, &out);
    std::istringstream lines(out);
    std::string name;
    double milliseconds = 0, fraction = 0;
    while (lines >> name >> milliseconds >> fraction)
        std::printf("    %-8s %10.2f ms/frame  %6.2f %% exact   ours %.2fx faster\n", name.c_str(), milliseconds,
                    100 * fraction, milliseconds / ours);
}

void encoding(int runs) {
    const std::string frames = directory + "/template.ppm";
    run("'" CORVANE_BIN_DIR "/corvane' copy template: template: > '" + frames + "'");
    const std::string settings = " -c:v libx264 -crf 23 -preset medium -pix_fmt yuv420p";
    const double ours = median(runs, [&] { return timed("'" CORVANE_BIN_DIR "/corvane' copy template: '" + directory + "/ours.mp4'"); });
    const double peer = median(runs, [&] {
        return timed("ffmpeg -nostdin -v error -f image2pipe -c:v ppm -framerate 25 -i '" + frames + "'" + settings + " -y '" +
                     directory + "/peer.mp4'");
    });
    std::printf("(c) encoding template: (250 frames of 512x512) to MP4, libx264 CRF 23 medium yuv420p\n");
    std::printf("    ours %.1f fps, ffmpeg %.1f fps, ratio %.3f\n", 250 / ours, 250 / peer, peer / ours);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seeks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const std::string clip = make("gop250_1080p.mp4",
                                  "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 -c:v libx264 -preset veryfast "
                                  "-g 250 -keyint_min 250 -sc_threshold 0 -bf 3 -pix_fmt yuv420p");
    sequential(clip, runs);
    random_access(clip, seeks);
    encoding(runs);
    return 0;
}
