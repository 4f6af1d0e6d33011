/*
 * Splits a path such as "a%04d.png" into the text around its number, builds file names back from
 * those parts, and counts the numbered files on disk. parse_frame_pattern fills the pattern that
 * existing_frames then probes through name().
 */
#include "corvane/cv/frame_pattern.hpp"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {

std::string frame_pattern::name(int number) const {
    char digits_text[16];
    // A width of 0 pads nothing; with 4, 7 becomes "0007" while 12345 keeps its five digits.
    // Parsed widths stop at 9 and an int needs at most 11 characters, so 16 bytes suffice.
    std::snprintf(digits_text, sizeof digits_text, "%0*d", digits, number);
    return prefix + digits_text + suffix;
}

std::optional<frame_pattern> parse_frame_pattern(const std::string& path) {
    frame_pattern pattern;
    bool found = false;
    std::string* part = &pattern.prefix;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            *part += path[i];
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        // "%d" or "%0Nd": anything else is no pattern at all.
        std::size_t j = i + 1;
        int digits = 0;
        if (j < path.size() && path[j] == '0') {
            ++j;
            // After the 0 exactly one digit from 1 to 9 may follow, so "%00d" and "%010d" are
            // refused.
            if (j >= path.size() || path[j] < '1' || path[j] > '9') return std::nullopt;
            digits = path[j++] - '0';
        }
        if (found || j >= path.size() || path[j] != 'd') return std::nullopt;
        found = true;
        pattern.digits = digits;
        part = &pattern.suffix;
        // The loop's own increment then steps past the 'd'.
        i = j;
    }
    if (!found) return std::nullopt;
    return pattern;
}

frame_run existing_frames(const frame_pattern& pattern, std::optional<int> start) {
    const auto exists = [&](int number) {
        struct stat status {};
        return ::stat(pattern.name(number).c_str(), &status) == 0;
    };
    frame_run run;
    run.first = start.value_or(0);
    // If none of 0 to 3 exists, first stops at 4 untested; the counting loop tests it and leaves
    // count at 0 when it is absent too. That loop compares count with INT_MAX - first so that
    // first + count cannot overflow.
    if (!start)
        while (run.first < 4 && !exists(run.first)) ++run.first;
    while (run.count < INT_MAX && run.count <= INT_MAX - run.first && exists(run.first + run.count)) ++run.count;
    return run;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
