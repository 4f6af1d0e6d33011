#pragma once
// Where a copy starts and stops, as the user writes it: seconds ("30",
// "1.5", "1.5s") or a clock time ("01:02:03.5", "2:03.5"), as ffmpeg's -ss,
// -t and -to and sox take them, or frames ("250f").
#include <optional>
#include <string>

namespace vesk {
namespace corvane {
namespace tool {

struct media_time {
    bool in_frames = true;
    long long frames = 0;  // when in_frames
    double seconds = 0.0;  // otherwise; 0 .. ten years

    // The frame this point falls in, at fps frames per second.
    long long frame_in(double fps) const;
    // The first frame wholly after this point: the end of a range up to it.
    long long frame_after(double fps) const;
    // This point in seconds at fps.
    double seconds_at(double fps) const;
};

// Nothing for text of none of the three forms, a negative value, or minutes
// or seconds of 60 and more after a colon.
std::optional<media_time> parse_media_time(const std::string& text);

// The part of an input a copy takes: frames [first_frame, end_frame), and
// where audio is to be cut to the sample, the times it is cut at.
struct media_range {
    long long first_frame = 0;
    long long end_frame = 0;
    std::optional<double> cut_from;  // seconds
    std::optional<double> cut_to;    // seconds
};

// The range from start for length (or up to end), on an input of frames at
// fps; either of length and end may be given, not both. A point given in
// seconds is also where audio is cut. Nothing when end lies before start.
std::optional<media_range> resolve_range(const media_time& start, const std::optional<media_time>& length,
                                         const std::optional<media_time>& end, long long frames, double fps);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
