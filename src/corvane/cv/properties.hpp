#pragma once
/// @file
/// Facts an input knows about its medium beyond the fixed queries of
/// input_type: sample rate, sample format, codec, container, ...
///
/// Keys are lower case, dotted by the part of the medium they describe. An
/// input gives only the keys it knows; the keys below have fixed meanings, and
/// a plug-in may add others of its own (prefixed with its module name).
///
/// | key                  | value                                                        |
/// |----------------------|--------------------------------------------------------------|
/// | `container`          | short name of the file format: `wav`, `flac`, `ogg`, `mp4`   |
/// | `audio.codec`        | `pcm`, `flac`, `vorbis`, `opus`, `mp3`, `aac`, ...           |
/// | `audio.sample_rate`  | sample frames per second, an integer                         |
/// | `audio.channels`     | channel count, an integer                                    |
/// | `audio.samples`      | sample frames in the stream, an integer (exact length)       |
/// | `audio.sample_format`| as stored: `u8`, `s8`, `s16`, `s24`, `s32`, `f32`, `f64`     |
/// | `video.codec`        | `h264`, `vp9`, `png`, ...                                    |
/// | `video.pixel_format` | as stored: `yuv420p`, `rgb24`, `rgba64`, `rgba half`, ...    |
/// | `video.read_as`      | the pixel format pictures are read as: `b8g8r8a8`, ...       |
/// | `video.frames`       | exact frame count when the stream declares or counts it      |
/// | `bit_rate`           | bits per second of the whole medium, an integer              |
/// | `streams`            | how many streams the file holds, read or not                 |
/// | `stream.N.kind`      | stream N of the file (from 0): `video`, `audio`, `subtitle`, `data`, `attachment`, `attached_picture` |
/// | `stream.N.number`    | a video or audio stream's place among those of its kind, from 0 (what `?video=` and `?audio=` take) |
/// | `stream.N.codec`     | as `video.codec` and `audio.codec` name them                 |
/// | `stream.N.language`, `stream.N.title` | the stream's tags, when it has them         |
/// | `stream.N.default`, `stream.N.forced` | its flags: `1` or `0`                       |
/// | `stream.N.width`, `stream.N.height`, `stream.N.sample_rate`, `stream.N.channels` | as declared |
/// | `stream.N.frames`, `stream.N.samples` | frames of a video stream, sample frames of an audio one: exact for the streams read, counted from the packets for the others |
/// | `stream.N.duration`  | the stream's own length in seconds                           |
/// | `stream.N.read`      | `1` for the video and the audio stream the input reads       |
/// | `video.rotation`     | degrees clockwise the display matrix turns the pictures: 0, 90, 180, 270 |
/// | `video.flip`         | `1` when the display matrix also mirrors them                |
/// | `video.upright`      | `1` when the pictures are given turned so, `0` as stored     |
/// | `video.orientation_note` | why a display matrix is not applied                      |
/// | `tag.KEY`            | a tag of the file (media_tags.hpp names the keys)            |
/// | `video.tag.KEY`, `audio.tag.KEY` | a tag of the stream                              |
/// | `chapters`           | how many chapters, with `chapter.N.start`, `chapter.N.end` (seconds), `chapter.N.title` |
/// | `tags.dropped`       | tags and chapters left out by the bounds of media_tags.hpp   |
///
/// Values are text; a value that is a decimal number is a number (the tool's
/// JSON output prints it as one).
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

/// One fact: a key of the table above (or a plug-in's own) and its value.
struct property {
    std::string key;
    std::string value;
};

/// Properties in the order the input lists them; keys do not repeat.
using property_list = std::vector<property>;

/// The value of key in list, or "" when the list does not have it.
inline std::string property_value(const property_list& list, const std::string& key) {
    for (const property& entry : list)
        if (entry.key == key) return entry.value;
    return {};
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
