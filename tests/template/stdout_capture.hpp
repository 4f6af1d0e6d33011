#pragma once
// Catches what the process writes to its standard output (file descriptor 1)
// while the object lives, through a temporary file.
#include <string>

class stdout_capture {
public:
    stdout_capture();
    ~stdout_capture();
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    // Puts standard output back and answers every byte written meanwhile.
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
};

// The P6 image of a uniform grey picture, as the store writes it.
std::string grey_ppm(int width, int height, unsigned char level);
