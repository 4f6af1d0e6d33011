#pragma once
/// @file
/// The numbered file names of an image sequence, as printf writes them:
/// "frames/%04d.png" names frames/0000.png, frames/0001.png, ... ("%d" without
/// padding; "%%" is a '%' of the name).
#include "corvane/cv/export.hpp"

#include <optional>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

struct CORVANE_CV_EXPORT frame_pattern {
    std::string prefix;  // before the number, "%%" already made '%'
    std::string suffix;  // after it
    int digits = 0;      // zero-padded to this many digits; 0 for none

    std::string name(int number) const;
};

/// The pattern of a path holding exactly one "%d" or "%0Nd" (N 1..9) and no
/// other conversion; nothing for any other path, which names one file.
CORVANE_CV_EXPORT std::optional<frame_pattern> parse_frame_pattern(const std::string& path);

/// The files of a sequence as it is read: from start when given, else from
/// the first of 0..4 that exists, for as long as the numbered files follow
/// without a gap (up to the number INT_MAX, which names a file too).
struct frame_run {
    int first = 0;
    int count = 0;
};
CORVANE_CV_EXPORT frame_run existing_frames(const frame_pattern& pattern, std::optional<int> start);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
