#pragma once
// A one-line progress bar on standard error: frames done of the total and
// frames per second. Drawn only when standard error is a terminal.
#include <chrono>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace tool {

class progress_bar {
public:
    // Visible when stream is a terminal.
    progress_bar(int total, std::FILE* stream = stderr);
    ~progress_bar();
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    // Redraws at most ten times a second, and always when done reaches the total.
    void update(int done);
    // Ends the line, so that what follows on the terminal starts on a fresh one.
    void end_line();

private:
    void draw(int done, double seconds);

    using clock = std::chrono::steady_clock;
    int total_;
    std::FILE* stream_;
    bool visible_;
    bool line_open_ = false;
    clock::time_point start_ = clock::now();
    clock::time_point last_draw_{};
};

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
