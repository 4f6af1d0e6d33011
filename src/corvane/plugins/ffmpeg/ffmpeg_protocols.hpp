#pragma once
// Which of FFmpeg's protocols the module opens, and with what. A file goes
// through the "file" protocol alone ("file:" + its path, so that a name that
// starts like a protocol, "concat:a|b.mp4", is that file), and a demuxer may
// open nothing but the URL it was given: no playlist entry, no image
// sequence, no reference to another file. Network protocols are taken only
// for the schemes the module was built to declare (CORVANE_FFMPEG_SCHEMES);
// every other protocol (concat:, subfile:, pipe:, data:, ...) is refused.
extern "C" {
#include <libavformat/avformat.h>
}

#include <optional>
#include <string>

namespace vesk {
namespace brevane {
struct uri;
}
namespace corvane {
namespace cv {

struct ffmpeg_location {
    std::string url;        // what libavformat is handed
    std::string protocols;  // its protocol_whitelist
    std::string shown;      // the name reasons give
};

// Where the URI leads, or nothing with the reason recorded.
std::optional<ffmpeg_location> ffmpeg_location_of(const brevane::uri& target);

// The location of a local file path.
ffmpeg_location ffmpeg_file_location(const std::string& path);
// Standard output, through FFmpeg's pipe protocol ("pipe:" URIs read
// standard input, ffmpeg_location_of).
ffmpeg_location ffmpeg_standard_output();

// avformat_open_input for the location, fenced: only its protocols, and
// only the location itself. FFmpeg's error code, or 0 with *context set.
int open_fenced_input(AVFormatContext** context, const ffmpeg_location& where);
// avio_open2 for writing to the location, with only its protocols.
int open_fenced_output(AVIOContext** output, const ffmpeg_location& where);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
