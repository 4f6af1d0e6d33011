#pragma once
// What the query asks of every ffmpeg input, a file's or a pipe's: the
// pixel layout, decoder threads, the frame rate of a file without video,
// the sample type, the streams read and whether pictures are turned upright.
#include "corvane/cv/sample_type.hpp"
#include "ffmpeg_streams.hpp"
#include "ffmpeg_uri.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

// The rate of a file that has no video, and of a stream that names none.
constexpr int default_fps = 25;

struct ffmpeg_read_options {
    std::string pixel;  // empty: the stream's own layout, with alpha or without
    int threads = 0;
    int fps = default_fps;
    sample_request sample;
    stream_choice video, audio;
    bool autorotate = true;
};

// False with the reason recorded for the first value out of range.
bool parse_read_options(const ffmpeg_uri& where, ffmpeg_read_options& options);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
