#pragma once
// The numbered file names of an image sequence, as printf writes them:
// "frames/%04d.png" names frames/0000.png, frames/0001.png, ... ("%d" without
// padding; "%%" is a '%' of the name).
#include <optional>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

struct frame_pattern {
    std::string prefix;  // before the number, "%%" already made '%'
    std::string suffix;  // after it
    int digits = 0;      // zero-padded to this many digits; 0 for none

    std::string name(int number) const;
};

// The pattern of a path holding exactly one "%d" or "%0Nd" (N 1..9) and no
// other conversion; nothing for any other path, which names one file.
std::optional<frame_pattern> parse_frame_pattern(const std::string& path);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
