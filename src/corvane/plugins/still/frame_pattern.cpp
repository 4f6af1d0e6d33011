/*
 * Splits a path such as "shot%04d.png" at its one number field and joins it again around a given
 * number, so 7 gives "shot0007.png".
 */
#include "frame_pattern.hpp"

#include <cctype>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {

std::string frame_pattern::name(int number) const {
    char digits_text[16];
    // The width is a minimum: 4 digits turn 7 into 0007 but leave 12345 whole, and 0 pads nothing.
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
            if (j >= path.size() || path[j] < '1' || path[j] > '9') return std::nullopt;
            digits = path[j++] - '0';
        }
        // A second number field is refused too, since found is already set.
        if (found || j >= path.size() || path[j] != 'd') return std::nullopt;
        found = true;
        pattern.digits = digits;
        part = &pattern.suffix;
        // Leaves i on the 'd', which the loop's own step then passes.
        i = j;
    }
    if (!found) return std::nullopt;
    return pattern;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
