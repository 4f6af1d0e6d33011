/*
 * Turns the user's times into a frame range with optional audio cut points. parse_media_time()
 * reads text into a media_time, which holds either a frame count or seconds. resolve_range() then
 * converts start and length or end at the input's frame rate, rounding the start down and the end
 * up so that partly covered frames are included, and limits the end to the input's length.
 */
#include "media_range.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

// Comes to 316,224,000 seconds; parse_media_time() refuses anything longer.
constexpr double longest_seconds = 10.0 * 366 * 24 * 3600;
// Times that land a hair off a frame boundary through rounding land on it.
constexpr double boundary_slack = 1e-9;

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "12" or "12.5" (or ".5"); nothing else, no sign, no exponent.
std::optional<double> parse_decimal(const std::string& text) {
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // Refuses "" and "." but accepts "5." as 5, since one side of the dot is enough. A second dot
    // ends up in the fraction and fails the digit test.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) return std::nullopt;
    if (whole.size() > 12) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

std::optional<double> parse_clock(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t colon; (colon = text.find(':', begin)) != std::string::npos; begin = colon + 1)
        parts.push_back(text.substr(begin, colon - begin));
    parts.push_back(text.substr(begin));
    if (parts.size() > 3) return std::nullopt;
    double seconds = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Only the last field may have a fraction or be left without digits before its dot.
        if (!last && !all_digits(parts[i])) return std::nullopt;
        const auto value = parse_decimal(parts[i]);
        if (!value) return std::nullopt;
        // Below hours, each field counts less than one of the field before it.
        if (i > 0 && *value >= 60.0) return std::nullopt;
        // Each step moves the total up one unit: "01:02:03.5" goes 1, 62, 3723.5. The first field
        // has no limit of 60, so "90:00" is 5400 seconds.
        seconds = seconds * 60.0 + *value;
    }
    return seconds;
}

}  // namespace

long long media_time::frame_in(double fps) const {
    if (in_frames) return frames;
    // In floating point 0.29 * 100 gives slightly less than 29, and without the slack the floor
    // would be frame 28.
    return static_cast<long long>(std::floor(seconds * fps + boundary_slack));
}

long long media_time::frame_after(double fps) const {
    if (in_frames) return frames;
    // The slack is subtracted here: 0.07 * 100 gives slightly more than 7, which would otherwise
    // round up to 8.
    return static_cast<long long>(std::ceil(seconds * fps - boundary_slack));
}

double media_time::seconds_at(double fps) const { return in_frames ? static_cast<double>(frames) / fps : seconds; }

std::optional<media_time> parse_media_time(const std::string& text) {
    media_time parsed;
    if (text.size() > 1 && text.back() == 'f') {
        const std::string count = text.substr(0, text.size() - 1);
        // At most 12 digits, so the conversion below cannot overflow a long long.
        if (!all_digits(count) || count.size() > 12) return std::nullopt;
        parsed.frames = std::strtoll(count.c_str(), nullptr, 10);
        return parsed;
    }
    std::string body = text;
    if (!body.empty() && body.back() == 's') body.pop_back();
    const auto seconds = body.find(':') != std::string::npos ? parse_clock(body) : parse_decimal(body);
    if (!seconds || *seconds > longest_seconds) return std::nullopt;
    parsed.in_frames = false;
    parsed.seconds = *seconds;
    return parsed;
}

std::optional<media_range> resolve_range(const media_time& start, const std::optional<media_time>& length,
                                         const std::optional<media_time>& end, long long frames, double fps) {
    media_range range;
    range.first_frame = start.frame_in(fps);
    if (!start.in_frames) range.cut_from = start.seconds;
    range.end_frame = frames;
    if (length) {
        // Two frame counts add exactly and set no audio cut. Any mix with seconds is summed in
        // seconds: start 1.5 s and length 2 s at 25 fps give first_frame 37, cut_to 3.5 and
        // end_frame 88.
        if (start.in_frames && length->in_frames) {
            range.end_frame = range.first_frame + length->frames;
        } else {
            const double to = start.seconds_at(fps) + length->seconds_at(fps);
            range.end_frame = media_time{false, 0, to}.frame_after(fps);
            range.cut_to = to;
        }
    } else if (end) {
        range.end_frame = end->frame_after(fps);
        if (!end->in_frames) range.cut_to = end->seconds;
        // Compared in seconds because the two points may be in different units.
        if (end->seconds_at(fps) < start.seconds_at(fps)) return std::nullopt;
    }
    // The limit to the input's length is applied last, so end_frame never goes past frames.
    range.end_frame = std::min(std::max(range.end_frame, range.first_frame), frames);
    return range;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
