/*
 * Draws the bar by rewriting one terminal line after a carriage return. update decides whether to
 * draw, line composes the text and end_line closes it with a newline; line_open_ and last_width_
 * carry the state from one draw to the next.
 */
#include "progress_bar.hpp"

#include <unistd.h>

#include <cmath>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

constexpr int bar_width = 24;
constexpr auto redraw_interval = std::chrono::milliseconds(100);

// "1:02:03.45", "2:03.45", "0:03.45" for media time.
std::string clock_time(double seconds, bool hundredths) {
    // llround has no defined result for infinity or NaN, so these count as zero.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long centiseconds = std::llround(seconds * 100);
    // Taking whole seconds from the rounded hundredths carries correctly: 59.999 becomes 6000
    // hundredths and prints as 1:00.00.
    const long long whole = hundredths ? centiseconds / 100 : std::llround(seconds);
    char text[48];
    const long long hours = whole / 3600, minutes = whole / 60 % 60, secs = whole % 60;
    int length = hours > 0 ? std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs)
                           : std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    if (hundredths && length > 0)
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%02lld", centiseconds % 100);
    return text;
}

}  // namespace

progress_bar::progress_bar(long long total, double fps, std::FILE* stream)
    : total_(total), fps_(fps > 0 ? fps : 1.0), stream_(stream), visible_(isatty(fileno(stream)) == 1) {}

progress_bar::~progress_bar() { end_line(); }

std::string progress_bar::line(long long done, long long total, double fps, double seconds) {
    // Rounds down: 30 of 100 frames fill 7 of the 24 cells. An empty total shows a full bar.
    const int filled = total > 0 ? static_cast<int>(done * bar_width / total) : bar_width;
    std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(bar_width - filled), '-') + "]  ";
    const double media_done = static_cast<double>(done) / fps;
    const double media_total = static_cast<double>(total) / fps;
    text += clock_time(media_done, true) + " / " + clock_time(media_total, true);
    // Without elapsed time or finished frames, the speed and the time left would divide by zero.
    if (seconds > 0.0 && done > 0) {
        const double speed = media_done / seconds;
        char figure[32];
        std::snprintf(figure, sizeof figure, speed < 10 ? "  %.2fx" : "  %.0fx", speed);
        text += figure;
        // With 1.2 of 10 seconds done in 0.4, the speed is 3 and 8.8 / 3 rounds to "0:03 left".
        if (done < total) text += "  " + clock_time((media_total - media_done) / speed, false) + " left";
    }
    return text;
}

void progress_bar::update(long long done) {
    if (!visible_) return;
    const clock::time_point now = clock::now();
    // The first draw and the final one skip the 100 ms limit.
    if (done < total_ && line_open_ && now - last_draw_ < redraw_interval) return;
    last_draw_ = now;
    std::string text = line(done, total_, fps_, std::chrono::duration<double>(now - start_).count());
    // Blanks over what a longer line before left behind.
    const std::size_t width = text.size();
    if (width < last_width_) text.append(last_width_ - width, ' ');
    // Stores the width without the padding, so the blanks don't add up.
    last_width_ = width;
    std::fprintf(stream_, "\r%s", text.c_str());
    std::fflush(stream_);
    line_open_ = true;
}

void progress_bar::end_line() {
    // Makes a second call harmless, such as the destructor's after an explicit one.
    if (!line_open_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    line_open_ = false;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
