// What checking the frame table by decoding costs when a movie is opened:
// on a long 720p H.264 file, the time to open (the packet scan, which was
// the whole open before the check, and the open now, which also decodes to
// the first keyframe's picture), the time to the first frame (now: the
// picture the open decoded; before: a cold decoder reaching frame 0), and
// ffprobe -count_frames, which decodes every picture to count them.
// Timings are medians of RUNS runs; the file is made once in this
// program's directory, by looping a one-minute clip without re-encoding.
//
// Usage: ffmpeg_open_bench [MINUTES] [RUNS]   (120 minutes, 3 runs by default)
#include "ffmpeg_input.hpp"
#include "ffmpeg_packets.hpp"
#include "ffmpeg_protocols.hpp"

#include "brevane/refusal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace cv = vesk::corvane::cv;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string long_movie(int minutes) {
    const std::string directory = BENCH_DIR;
    const std::string minute = directory + "/open_bench_minute.mp4";
    const std::string movie = directory + "/open_bench_" + std::to_string(minutes) + "min.mp4";
    if (std::ifstream(movie).good()) return movie;
    if (!std::ifstream(minute).good() &&
        !run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 -c:v libx264 "
             "-preset veryfast -g 250 -pix_fmt yuv420p '" + minute + ".part.mp4' && mv '" + minute + ".part.mp4' '" + minute + "'"))
        return {};
    if (!run("ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(minutes - 1) + " -i '" + minute +
             "' -c copy '" + movie + ".part.mp4' && mv '" + movie + ".part.mp4' '" + movie + "'"))
        return {};
    return movie;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string movie = long_movie(minutes);
    if (movie.empty()) {
        std::fprintf(stderr, "ffmpeg_open_bench: cannot make the movie\n");
        return 1;
    }
    std::vector<double> scan, open, first_now, first_cold, probe;
    int frames = 0;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        {
            cv::input_context context = cv::open_demuxer(cv::ffmpeg_file_location(movie));
            std::vector<cv::packet_table> tables;
            if (!context || !cv::scan_packets(*context, {0}, tables)) return 1;
        }
        scan.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        const cv::input_ptr input = cv::ffmpeg_input::open(vesk::brevane::to_wstring(movie));
        open.push_back(seconds_since(start));
        if (!input) {
            std::fprintf(stderr, "ffmpeg_open_bench: %s\n", vesk::brevane::last_refusal().c_str());
            return 1;
        }
        frames = input->get_frames();
        start = std::chrono::steady_clock::now();
        input->seek(0, false);
        input->fetch();
        first_now.push_back(seconds_since(start));
        // A cold decoder reaching frame 0, as the first fetch was before.
        input->seek(frames / 2, false);
        input->fetch();
        start = std::chrono::steady_clock::now();
        input->seek(0, false);
        input->fetch();
        first_cold.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + movie +
            "' > /dev/null");
        probe.push_back(seconds_since(start));
    }
    const double before = median(scan) + median(first_cold), now = median(open) + median(first_now);
    std::printf("%d min of 1280x720 H.264 (%d frames), medians of %d runs:\n", minutes, frames, runs);
    std::printf("  packet scan alone                    %9.3f s\n", median(scan));
    std::printf("  open now (index or scan as chosen)   %9.3f s  (%.3fx the scan)\n", median(open), median(open) / median(scan));
    std::printf("  first frame before (cold decoder)    %9.3f s\n", median(first_cold));
    std::printf("  first frame after the open           %9.3f s\n", median(first_now));
    std::printf("  open + first frame: before %.3f s, now %.3f s (%.3fx)\n", before, now, now / before);
    std::printf("  ffprobe -count_frames                %9.3f s  (open now is %.4fx of it)\n", median(probe),
                median(open) / median(probe));
    return 0;
}
