#pragma once
// Tags and chapters between FFmpeg's dictionaries and media_tags: the
// container's metadata, the chosen streams', and the chapters with their
// titles; written back as `ffmpeg -map_metadata 0` carries them, less the
// stream tags that described the old encoding (encoder, duration).
#include "corvane/cv/media_tags.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vesk {
namespace corvane {
namespace cv {

// The file's tags, those of the streams at video and audio (-1: none) and its chapters.
media_tags read_ffmpeg_tags(const AVFormatContext& context, int video, int audio);

// Puts the tags into a muxer before its header is written: its metadata,
// the streams' (either may be null), and the chapters where the container
// keeps them. False with the reason recorded when memory runs out.
bool write_ffmpeg_tags(AVFormatContext& muxer, const media_tags& tags, AVStream* video, AVStream* audio);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
