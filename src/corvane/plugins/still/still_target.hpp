#pragma once
// What a still URI names: one picture file, or an image sequence, with the
// queries this module reads (start=N: the first number; fps=N or N/M: the
// rate of the clip, 25 by default). Other query parameters are the image
// writer's (quality=90, type=half) and go with every file it writes.
#include "corvane/cv/frame_pattern.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

struct still_target {
    std::string path;                      // the file, or the pattern as given
    std::optional<frame_pattern> pattern;  // set for a sequence
    std::optional<int> start;              // as asked for
    int fps_numerator = 25;
    int fps_denominator = 1;
    std::vector<std::pair<std::string, std::string>> writer_query;  // quality=90, ...

    // The file of frame number (start counted in), or the one file.
    std::string file(int number) const { return pattern ? pattern->name(number) : path; }
    // The same as a URI for the image library, with the writer's parameters:
    // percent-encoded, so that the name comes back as it is.
    std::string file_uri(int number) const;
};

// False with the reason recorded for a URI that names no file or whose start
// or fps is not a number this module takes.
bool parse_still_target(const std::string& uri, still_target& target);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
