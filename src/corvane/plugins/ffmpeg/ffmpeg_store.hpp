#pragma once
// Encodes pushed frames into the file a URI names, in the container its
// extension names (or ?format=NAME, libavformat's short name). Defaults:
// H.264 through libx264 at CRF 23, preset medium, yuv420p, with AAC sound,
// in every container that takes H.264 (MP4, MOV, MKV, MPEG-TS, ...); VP9
// (libvpx, CRF 31 constant quality, deadline good, cpu-used 4, row-mt) with
// Opus in WebM; the container's own codecs elsewhere.
//
// Query options: vcodec=, acodec= (encoder names, as `ffmpeg -encoders`
// lists them), pix_fmt=, ab= (audio bit rate), fps=N or N/D, threads=N,
// format=; title=, artist=, album=, album_artist=, date=, track=, disc=,
// genre=, comment=, copyright=, encoder= set the file's tag of that name and
// language= the streams' (over the tags set_tags gives; empty: none);
// rotate=0|90|180|270 tells players to turn the pictures that far
// clockwise (a display matrix on the video stream; the pictures are
// encoded as they come);
// every other option goes to the video encoder as an FFmpeg
// option of its own (crf=, preset=, b=, qp=, g=, tune=, ...), and one it
// does not take is refused. Without pix_fmt= the defaults encode yuv420p;
// another codec gets the pixel format closest to the pictures it takes
// (ffv1 and libx264rgb keep RGB exactly: a lossless copy).
//
// The first frame with content fixes the picture size, the rate the
// stream is tagged with (the one its duration is a frame of, unless fps=
// says: a caller that knows the source's rate hands a sample whose duration
// is one frame at it) and the sound's rate and channels. In containers that
// keep times (MP4, MOV, Matroska, WebM, MPEG-TS, ...) each picture goes at
// its frame's own time, counted from the first frame's, within 1/90000 s, so
// a variable rate stays variable (a time within a millisecond of a frame at
// the rate is taken as that frame's, as Matroska rounds them); a frame without a time of its own (one
// that does not advance) goes by its position, and one whose time goes back
// one frame after the last. With fps=, and in other containers, pictures go
// one frame at the rate apart, by position. The sound follows block after
// block from the first picture's time.
// Writing goes to a new file beside the target, which takes its place when
// complete() has finished the file (brevane::replacing_file).
#include "brevane/pending_files.hpp"
#include "corvane/cv/store_type.hpp"
#include "ffmpeg_encoders.hpp"
#include "ffmpeg_uri.hpp"

#include <memory>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

class ffmpeg_store : public store_type {
public:
    ffmpeg_store(const brevane::wstring& uri, const frame_ptr& sample);
    ffmpeg_store(const ffmpeg_store&) = delete;
    ffmpeg_store& operator=(const ffmpeg_store&) = delete;
    // Without complete, the target stays as it was and the new file goes.
    ~ffmpeg_store() override;

    // False with the reason recorded when no container fits the name, the
    // file cannot be created, an option is bad, or the sample's picture or
    // sound cannot be encoded.
    bool init() override;
    // False with the reason recorded for a frame carrying neither a picture
    // nor a readable block (readable_block), a picture of another size, a block of another rate
    // or layout, a frame bringing a picture or sound the file has no stream
    // for (the streams are the first frame's: a sample made with
    // cv::store_sample opens all the input's; a container that holds no
    // sound at all, as GIF, takes the picture alone), a failed write, and
    // after complete.
    bool push(frame_ptr frame) override;
    // Kept for the container's and streams' metadata and the chapters
    // (ffmpeg_tags.hpp), written with the header at the first push; false
    // once that is written.
    bool set_tags(const media_tags& tags) override;
    // Drains the encoders, writes the trailer and puts the file in place;
    // the reason is recorded when that fails or when nothing was pushed.
    void complete() override;

private:
    bool lay_out(frame_type& frame);
    bool write_header();
    bool write_rotation();
    // The picture's time in time_base_: its own, counted from the first
    // frame's, or by position; always after the last one written.
    std::int64_t picture_time(const frame_type& frame) const;
    bool write(AVPacket& packet, AVStream& stream);
    bool stop(const std::string& reason);
    void close_output();

    ffmpeg_uri where_;
    std::string path_;
    brevane::pending_files files_;
    brevane::replacing_file* output_ = nullptr;  // the one file, in files_
    AVFormatContext* muxer_ = nullptr;
    std::unique_ptr<video_encoder> video_;
    std::unique_ptr<audio_encoder> audio_;
    bool usable_ = false;
    bool open_ = false;
    bool laid_out_ = false;
    bool header_written_ = false;
    std::string uri_;
    media_tags tags_;  // the URI's own, over the ones given
    int first_position_ = 0;
    double first_pts_ = 0;
    bool own_times_ = false;
    AVRational time_base_{1, 25};
    AVRational rate_{25, 1};
    std::int64_t ticks_per_frame_ = 1;
    std::int64_t last_pts_ = -1;
    std::string reason_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
