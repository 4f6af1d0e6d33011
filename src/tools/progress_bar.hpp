#pragma once
// A one-line progress bar on standard error: media time done of the total,
// speed as a multiple of real time and the time left. Drawn only when the
// stream is a terminal.
#include <chrono>
#include <cstdio>
#include <string>

namespace vesk {
namespace corvane {
namespace tool {

class progress_bar {
public:
    // total frames at fps frames per second; visible when stream is a terminal.
    progress_bar(long long total, double fps, std::FILE* stream = stderr);
    ~progress_bar();
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    // Redraws at most ten times a second, and always when done reaches the total.
    void update(long long done);
    // Ends the line, so that what follows on the terminal starts on a fresh one.
    void end_line();

    // "[####------]  0:01.20 / 0:10.00  3.5x  0:02 left", for done frames of
    // total after seconds of work.
    static std::string line(long long done, long long total, double fps, double seconds);

private:
    using clock = std::chrono::steady_clock;
    long long total_;
    double fps_;
    std::FILE* stream_;
    bool visible_;
    bool line_open_ = false;
    std::size_t last_width_ = 0;
    clock::time_point start_ = clock::now();
    clock::time_point last_draw_{};
};

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
