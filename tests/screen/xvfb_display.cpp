/*
 * Starts a private Xvfb server and drives windows on it by running command-line tools and reading
 * their output. The constructor puts the server's display in DISPLAY, so the tools and programs
 * started afterwards reach that server; construct it before them. Screenshots and key presses both
 * look the window up by title first, waiting for it to appear, and report failure through an empty
 * picture or false.
 */
#include "xvfb_display.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace screen_test {
namespace {

std::string command_output(const std::string& line) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) out.append(chunk, got);
    return out;
}

std::string window_id(const std::string& title) {
    // The window appears once the store has its first picture: ask for a while.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::istringstream ids(command_output("xdotool search --name '^" + title + "$' 2>/dev/null"));
        std::string id;
        // Only the first match is used; with no match the extraction fails and the loop sleeps 50
        // ms, so the sleeps add up to about 5 s.
        if (ids >> id) return id;
        usleep(50000);
    }
    return {};
}

}  // namespace

xvfb_display::xvfb_display(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        close(fds[0]);
        // Its notes about display numbers in use are no test's business.
        if (FILE* quiet = std::freopen("/dev/null", "w", stderr)) (void)quiet;
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only if exec fails; the exit closes the pipe, so the parent reads end of file
        // and leaves the name empty.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never see end of file when the child
    // dies.
    close(fds[1]);
    std::string number;
    pollfd wait_for{fds[0], POLLIN, 0};
    char c = 0;
    while (server_ > 0 && poll(&wait_for, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
}

xvfb_display::~xvfb_display() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
}

void screenshot::pixel(int x, int y, int& red, int& green, int& blue) const {
    red = green = blue = -1;
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // Widened before multiplying so large pictures don't overflow int: at width 4, (1, 2) gives (2
    // * 4 + 1) * 3 = 27.
    const std::size_t at = (std::size_t(y) * width + x) * 3;
    red = static_cast<unsigned char>(rgb[at]);
    green = static_cast<unsigned char>(rgb[at + 1]);
    blue = static_cast<unsigned char>(rgb[at + 2]);
}

screenshot window_screenshot(const std::string& title) {
    screenshot shot;
    const std::string id = window_id(title);
    if (id.empty()) return shot;
    const std::string ppm = command_output("xwd -silent -id " + id + " | convert xwd:- -strip -depth 8 ppm:-");
    std::istringstream header(ppm);
    std::string magic;
    int maximum = 0;
    header >> magic >> shot.width >> shot.height >> maximum;
    if (magic != "P6" || maximum != 255 || shot.width <= 0 || shot.height <= 0) return {};
    // One whitespace byte separates the maximum from the pixels: after "P6\n4 2\n255" tellg is 10,
    // so pixels start at 11 and take 24 bytes.
    const std::size_t start = std::size_t(header.tellg()) + 1;
    const std::size_t bytes = std::size_t(shot.width) * shot.height * 3;
    if (ppm.size() < start + bytes) return {};
    shot.rgb = ppm.substr(start, bytes);
    return shot;
}

bool press_key(const std::string& title, const std::string& key) {
    const std::string id = window_id(title);
    return !id.empty() && std::system(("xdotool key --window " + id + " " + key).c_str()) == 0;
}

}  // namespace screen_test
