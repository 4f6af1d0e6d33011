#pragma once
// What a demuxed file is called: its container's short name and MIME type,
// from its content (a renamed file keeps them), for inputs to tell.
extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

// The demuxer's name, the brand of an ISO media file, and for Matroska
// "webm" when every stream is one WebM allows.
std::string container_of(const AVFormatContext& context);

// The MIME type of a container, by the demuxer's own list or its name.
std::string mime_of(const AVInputFormat& format, const std::string& container, bool video);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
