#pragma once
// An X server of the test's own: Xvfb on a display number it picks itself
// (-displayfd), so tests run in parallel; DISPLAY names it while it lives.
#include <string>
#include <sys/types.h>

namespace screen_test {

class xvfb_display {
public:
    // A screen of width × height at 24 bits.
    xvfb_display(int width = 1280, int height = 720);
    ~xvfb_display();
    xvfb_display(const xvfb_display&) = delete;
    xvfb_display& operator=(const xvfb_display&) = delete;

    bool running() const { return !name_.empty(); }
    // ":3"
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// A picture of a window read back from the X server.
struct screenshot {
    int width = 0;
    int height = 0;
    std::string rgb;  // rows of red, green, blue bytes
    // The red, green and blue at (x, y), or -1s outside.
    void pixel(int x, int y, int& red, int& green, int& blue) const;
};

// The window whose name is title, read with xwd and converted by ImageMagick;
// empty when there is no such window.
screenshot window_screenshot(const std::string& title);
// Sends a key to the window (xdotool's key names: "space", "Left", "q").
bool press_key(const std::string& title, const std::string& key);

}  // namespace screen_test
