#include "progress_bar.hpp"

#include <unistd.h>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

constexpr int bar_width = 30;
constexpr auto redraw_interval = std::chrono::milliseconds(100);

}  // namespace

progress_bar::progress_bar(int total, std::FILE* stream)
    : total_(total), stream_(stream), visible_(isatty(fileno(stream)) == 1) {}

progress_bar::~progress_bar() { end_line(); }

void progress_bar::update(int done) {
    if (!visible_) return;
    const clock::time_point now = clock::now();
    if (done < total_ && line_open_ && now - last_draw_ < redraw_interval) return;
    last_draw_ = now;
    draw(done, std::chrono::duration<double>(now - start_).count());
}

void progress_bar::draw(int done, double seconds) {
    const int filled = total_ > 0 ? static_cast<int>(static_cast<long long>(done) * bar_width / total_) : bar_width;
    char bar[bar_width + 1];
    for (int i = 0; i < bar_width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[bar_width] = '\0';
    const double rate = seconds > 0.0 ? done / seconds : 0.0;
    std::fprintf(stream_, "\r[%s] %d/%d frames  %.1f frames/s", bar, done, total_, rate);
    std::fflush(stream_);
    line_open_ = true;
}

void progress_bar::end_line() {
    if (!line_open_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    line_open_ = false;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
