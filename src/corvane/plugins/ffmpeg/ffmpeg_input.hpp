#pragma once
// A movie or sound file read through FFmpeg's libraries as an input. Frames
// carry the video stream's picture, converted as ffmpeg_picture.hpp says,
// and the audio stream's samples for their time span as a pcm16 block (or the
// decoder's own layout, or another, when asked: set_sample_format): frame
// k holds the sample frames [floor(k r / fps), floor((k + 1) r / fps)) of a
// stream of rate r, counted from the first video frame's time, so the blocks
// tile the sound exactly; the last frame's block goes on to the sound's end
// (up to 64 MiB), so sound that outlasts the pictures is carried whole.
// Audio that starts before or after the video is placed by the streams'
// timestamps (sound before the first picture is not carried, though it is
// decoded, up to a minute of it, so that in order the samples are those of
// an in-order decode); where a stream has no sound the block
// is silent. A file without video gives frames without pictures at 25 frames
// per second, or the rate ?fps=N asks for, the last one shorter.
//
// Pictures are given upright, as the ffmpeg command turns them: the video
// stream's display matrix (a quarter turn, a flip or both) is applied to
// each decoded frame before it is converted, so width and height are
// swapped for 90 and 270 degrees and the sample aspect ratio inverted;
// ?autorotate=0 gives them as stored (ffmpeg_orientation.hpp).
//
// Query options: pixel=r8g8b8|b8g8r8a8|l8|r32g32b32f (default r8g8b8, or
// b8g8r8a8 when the stream has alpha); threads=N, libavcodec's own decoding
// threads (0, the default: one below 640x360, else libavcodec's choice);
// decoders=N, how many decoders a batch of frames may use at once (1..64,
// default 1: no thread of ours); index=container|scan, the video's packet
// table from an MP4/MOV file's own sample tables where they are trusted
// (ffmpeg_mp4_index.hpp; the default, else the packets are scanned) or
// always from a scan, which alone sees damage inside the packets;
// fps=N for files without video;
// sample=native|pcm16|pcm32|float32, the layout of the blocks (pcm16 by
// default; native is the decoder's own: float for AAC, Opus, Vorbis and MP3,
// pcm32 for 24-bit FLAC and ALAC), converted by libswresample as the ffmpeg
// command converts; video=N|lang:CODE|none and audio=N|lang:CODE|none, the
// stream of each kind read (ffmpeg_streams.hpp; FFmpeg's best by default).
// The transform stage may ask for pictures of another size and format
// (shape_pictures). properties() lists every stream of the file (stream.N.*).
#include "corvane/cv/input_type.hpp"
#include "corvane/transform/picture_shaping.hpp"

#include <memory>

namespace vesk {
namespace corvane {
namespace cv {

class ffmpeg_input : public input_type, public picture_shaping {
public:
    // The input for a URI, or empty with the reason recorded: the file is
    // missing, not media FFmpeg reads, holds no frame, or the query is bad.
    // "pipe:" is standard input, read as it comes (ffmpeg_pipe_input.hpp).
    static input_ptr open(const brevane::wstring& uri);

    CORVANE_INPUT_QUERIES
    // A movie's: the container's length as FFmpeg gives it (the longest
    // stream's end less the earliest start), else the streams' own spans
    // from the earliest start to the latest end; sound alone: its samples
    // over its rate. properties() gives each stream's span as
    // video.duration (frame 0's start to the last frame's end: its packet's
    // duration, else one frame at the rate) and audio.duration (samples
    // over rate).
    double get_duration() override;
    // Frame k at the current position k; the position does not move. Outside
    // the frames, or when the file fails, the frame has no picture and its
    // block no samples, and the reason is recorded.
    frame_ptr fetch() override;
    // The frames whose seek point is not the frame before's: each keyframe's
    // first frame in presentation order (only 0 for a stream counted in
    // decode order; every frame for sound alone).
    std::vector<int> decode_starts() override;
    // Stretches of frames that decode from different seek points go to up
    // to `decoders` decoders at once (0: ?decoders=N, 1 by default), each
    // on a thread of its own while the batch runs.
    bool fetch_sorted(const std::vector<int>& positions, const frame_sink& sink, int decoders) override;
    // By the frames' own times when the stream orders its frames by them.
    int position_at_time(double seconds) override;
    // container, the streams' codecs and formats, exact counts, bit rate.
    property_list properties() const override;
    // The container's tags, the chosen streams' and the chapters (ffmpeg_tags.hpp).
    media_tags tags() const override;
    bool set_sample_format(const std::wstring& name) override;
    std::wstring get_sample_format() const override;
    // Scales in the conversion from the decoder's pixels (ffmpeg_picture.hpp).
    bool shape_pictures(int width, int height, const std::wstring& pixel_format, int sar_numerator,
                        int sar_denominator) override;

    // How often the demuxers were repositioned so far (seeks, not reads on).
    int repositions() const;
    // How many pictures the input's own decoder has decoded since it
    // opened (a batch's extra decoders not counted).
    long long pictures_decoded() const;
    // Whether the video's packet table came from the container's own index
    // (else from a scan of the packets).
    bool table_from_index() const;
    // Whether the video's frames are told apart by their presentation times
    // (else counted in decode order, and decoded from the start to go back).
    bool ordered_by_timestamps() const;

    struct state;

private:
    explicit ffmpeg_input(std::shared_ptr<state> shared);
    // Shared by copies of the input, which read through one set of decoders.
    std::shared_ptr<state> state_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
