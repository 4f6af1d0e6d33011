// Loading 4096 x 2048 pictures, and 1000 icons of 48 x 48, through the image
// library and the qtpix module, against Qt constructing the QImage alone, in
// one run. Also shown: what one pixel() call per pixel would cost on top of
// Qt's own time.
#include "tessane/image_io.hpp"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ts = vesk::tessane::ts;
using clock_type = std::chrono::steady_clock;

struct picture_case {
    const char* file;
    const char* kind;
    double goal;  // largest acceptable ratio to Qt's own time; 0 for none
};

const picture_case cases[] = {
    {"rgb.png", "PNG 8-bit RGB (32-bit)", 1.1},    {"rgba.png", "PNG 8-bit RGBA (32-bit)", 1.1},
    {"photo.jpg", "JPEG (32-bit)", 1.1},          {"palette.png", "PNG paletted", 1.3},
    {"grey.png", "PNG grey", 1.3},                {"rgb16.png", "PNG 16-bit RGB", 0},
};

template <typename F>
double milliseconds(F f) {
    const auto start = clock_type::now();
    f();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the optimiser from dropping the pixel() loop.
volatile unsigned sink;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string directory = QTPIX_BENCH_DIR;
    const std::string command = std::string("'") + QTPIX_BENCH_SCRIPT + "' '" + directory + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the pictures: %s\n", command.c_str());
        return 1;
    }
    std::printf("%-26s %10s %10s %7s %6s %16s\n", "picture (4096 x 2048)", "QImage ms", "ts::load", "ratio", "goal",
                "QImage+pixel()");
    bool all_met = true;
    for (const picture_case& c : cases) {
        const std::string path = directory + "/" + c.file;
        const QString name = QString::fromStdString(path);
        std::vector<double> qt, ours, per_pixel;
        // Rounds interleave the contenders so that both see the same machine state.
        for (int round = 0; round <= rounds; ++round) {
            const double q = milliseconds([&] { QImage image(name); });
            const double o = milliseconds([&] { ts::picture_ptr picture = ts::load(path); });
            const double p = milliseconds([&] {
                QImage image(name);
                unsigned sum = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) sum += image.pixel(x, y);
                sink = sum;
            });
            // The first round warms the caches, Qt's plug-ins and the module.
            if (round == 0) continue;
            qt.push_back(q);
            ours.push_back(o);
            per_pixel.push_back(p);
        }
        const double ratio = median(ours) / median(qt);
        const bool met = c.goal == 0 || ratio <= c.goal;
        all_met = all_met && met;
        char goal[16] = "-";
        if (c.goal != 0) std::snprintf(goal, sizeof goal, "%.1fx", c.goal);
        std::printf("%-26s %10.1f %10.1f %6.3fx %6s %16.1f%s\n", c.kind, median(qt), median(ours), ratio, goal,
                    median(per_pixel), met ? "" : "  (goal missed)");
    }
    // Many small pictures: what a load costs beside Qt's decoding (finding
    // the module, the picture's buffer, the copy) shows here.
    constexpr int icon_count = 1000;
    constexpr double icon_goal = 1.03;
    std::vector<std::string> icons;
    char name[32];
    for (int i = 0; i < icon_count; ++i) {
        std::snprintf(name, sizeof name, "/icons/icon-%03d.png", i);
        icons.push_back(directory + name);
    }
    std::vector<double> qt, ours;
    for (int round = 0; round <= rounds; ++round) {
        const double q = milliseconds([&] {
            for (const std::string& icon : icons) QImage image(QString::fromStdString(icon));
        });
        const double o = milliseconds([&] {
            for (const std::string& icon : icons)
                if (!ts::load(icon)) std::abort();
        });
        if (round == 0) continue;
        qt.push_back(q);
        ours.push_back(o);
    }
    const double ratio = median(ours) / median(qt);
    const bool met = ratio <= icon_goal;
    all_met = all_met && met;
    std::printf("%-26s %10.1f %10.1f %6.3fx %5.2fx\n", "1000 icons, 48x48 RGBA", median(qt), median(ours), ratio,
                icon_goal);
    return all_met ? 0 : 2;
}
