#pragma once
// The pictures of one video stream in presentation order, each one reached
// exactly. The frame table lists every frame the stream shows, sorted by
// presentation time, from the packet table (packets discarded by an edit
// list are decoded for reference but not shown). Frame k is reached by
// decoding from the last keyframe whose presentation time is at or before
// frame k's and that comes before it in decode order: with an open GOP the
// pictures that lead a keyframe are reached from the keyframe before. A
// stream whose packets lack presentation times, or repeat one, is counted in
// decode order and decoded from its start when it must go back. A packet
// the file cuts short (or marks damaged) is fed to the decoder but shows no frame.
#include "ffmpeg_handles.hpp"
#include "ffmpeg_packets.hpp"

#include <memory>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class video_track {
public:
    // Opens the stream's decoder with `threads` threads of libavcodec's own
    // (0: as many as it likes); empty with the reason recorded.
    static std::unique_ptr<video_track> open(std::unique_ptr<packet_reader> reader, int threads);

    int frames() const { return static_cast<int>(pts_.size()); }
    const AVStream& stream() const { return reader_->stream(); }
    const AVFormatContext& context() const { return reader_->context(); }
    // Seconds from frame 0 to frame k, and frame k's length in seconds (0
    // when the last packet tells none).
    double time_of(int k) const;
    double duration_of(int k) const;
    // The last frame that starts at or before `seconds` after frame 0's
    // start, or -1 before it; for a stream ordered by timestamps only.
    int frame_at_time(double seconds) const;
    // Presentation time of frame 0 in seconds on the file's clock.
    double start_time() const;
    bool ordered_by_timestamps() const { return by_timestamps_; }
    // The packet decoding starts from to reach frame k.
    int seek_point(int k) const { return by_timestamps_ ? start_[static_cast<std::size_t>(k)] : 0; }
    const packet_table& table() const { return reader_->table(); }

    // The decoded frame k, valid until the next call; null with the reason
    // recorded when the file fails. When the decoder gives no picture for
    // frame k (damaged data) it is the nearest one it gave.
    const AVFrame* frame(int k);
    // How many times the demuxer was repositioned: for tests of seeking.
    int repositions() const { return repositions_; }

private:
    video_track(std::unique_ptr<packet_reader> reader, codec_context decoder);
    void build_frame_table();
    int index_of(const AVFrame& frame);
    bool restart_for(int k);
    bool decode_to(int k);

    std::unique_ptr<packet_reader> reader_;
    codec_context decoder_;
    std::vector<std::int64_t> pts_;  // presentation times, in presentation order
    std::vector<int> start_;         // for frame k, the packet to decode from
    std::int64_t last_duration_ = 0;
    bool by_timestamps_ = true;
    frame_handle held_;
    int held_index_ = -1;
    frame_handle received_;
    packet_handle packet_;
    int shown_since_start_ = 0;  // frames given since decoding began at packet 0
    bool drained_ = false;
    int repositions_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
