#pragma once
// Clips for the tests, made by the ffmpeg command, and what FFmpeg itself
// reads from them: the oracle every frame and sample is checked against.
#include <corvane/cv/corvane.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace clips {

// The file `name` made by `ffmpeg -y ARGUMENTS <file>`, once per build tree:
// later calls with the same command find it made. Empty when ffmpeg failed.
std::string make(const std::string& name, const std::string& arguments);
// A directory of this test process's own, for files the tests write.
const std::string& scratch();
// Runs a shell command line; its standard output, and whether it succeeded.
bool run(const std::string& command, std::string* out = nullptr);

// Runs the built corvane tool in scratch() after the shell words in
// environment ("NAME=value ..."); whether it succeeded, and what it wrote on
// standard error.
bool corvane(const std::string& arguments, std::string* errors = nullptr, const std::string& environment = "");
// What ffprobe says of the first stream of a kind ("v:0"): `entry` of
// -show_entries stream=ENTRY, counting frames when asked for nb_read_frames.
std::string probe(const std::string& file, const std::string& stream, const std::string& entry);

// The MD5 of every video frame as `ffmpeg -f framemd5 -pix_fmt PIX` gives
// it, frames passed through as decoded; `decoding` goes before -i (such as
// "-threads 1": a damaged picture is concealed differently on more threads).
// Of the file's first video stream, or the one `stream` numbers (-map 0:v:N).
std::vector<std::string> frame_md5s(const std::string& file, const std::string& pix_fmt = "rgb24",
                                    const std::string& decoding = "", int stream = 0);
// MD5 of a picture's pixel bytes, rows without their padding: the same
// figure framemd5 gives for the frame.
std::string md5_of(const vesk::tessane::ts::picture_ptr& picture);

struct sound {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};
// The first audio stream, or the one `stream` numbers (-map 0:a:N), as `ffmpeg -f s16le` decodes it.
sound decode_s16(const std::string& file, int stream = 0);
// The start time in seconds ffprobe gives for a stream ("a:0", "v:0").
double start_time(const std::string& file, const std::string& stream);
// The samples of a frame's pcm16 block.
std::vector<std::int16_t> samples_of(const vesk::corvane::cv::frame_ptr& frame);

// The first bytes of a file as a new file in scratch().
std::string truncated_copy(const std::string& file, const std::string& name, double fraction);
// The file without its first `fraction` of bytes, cut at a multiple of
// `unit` (188 for MPEG-TS), as a new file in scratch().
std::string tail_copy(const std::string& file, const std::string& name, double fraction, std::size_t unit);
// The files one after another, byte for byte, as a new file in scratch():
// MPEG-TS recordings joined so, their clocks restarting or jumping at the joins.
std::string joined(const std::vector<std::string>& files, const std::string& name);
// The file with `count` bytes from `fraction` of its length on inverted, as
// a new file in scratch().
std::string damaged_copy(const std::string& file, const std::string& name, double fraction, std::size_t count);

}  // namespace clips
