#include "still_target.hpp"

#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"

#include <climits>

namespace vesk {
namespace corvane {
namespace cv {

bool parse_still_target(const std::string& text, still_target& target) {
    const brevane::uri uri = brevane::parse_uri(text);
    if (!uri.names_file()) return brevane::refuse("names no file");
    target.path = uri.path;
    target.pattern = parse_frame_pattern(uri.path);
    if (const auto start = uri.parameter("start")) {
        target.start = brevane::parse_count(*start);
        if (!target.start) return brevane::refuse("start must be a frame number 0.." + std::to_string(INT_MAX) + ", not '" + *start + "'");
    }
    if (const auto fps = uri.parameter("fps")) {
        const auto slash = fps->find('/');
        const auto numerator = brevane::parse_count(fps->substr(0, slash));
        const auto denominator = slash == std::string::npos ? std::optional<int>(1) : brevane::parse_count(fps->substr(slash + 1));
        if (!numerator || !denominator || *numerator < 1 || *denominator < 1)
            return brevane::refuse("fps must be a rate N or N/M of whole numbers above 0, not '" + *fps + "'");
        target.fps_numerator = *numerator;
        target.fps_denominator = *denominator;
    }
    for (const auto& [name, value] : uri.query) {
        if (name == "start" || name == "fps") continue;
        target.writer_query += (target.writer_query.empty() ? "?" : "&") + name + (value.empty() ? "" : "=" + value);
    }
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
