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
// the file cuts short is fed to the decoder but shows no frame. A clock
// that breaks (recordings joined at their bytes: decode times that go back,
// or in MPEG-TS and MPEG-PS repeat or jump ahead by more than 10 s, as the
// ffmpeg command judges a break) is mended as that command mends it: the
// times after the break are shifted to go on one frame after the last, for
// the frame table and the decoder alike, so frames keep the decoder's order
// and no frame's duration is negative.
//
// The packets say what the file holds, not what the decoder shows, so the
// table is checked by decoding. At open, the stream is decoded from its
// start to the picture of its first keyframe (a few packets for most files,
// a GOP for a capture that starts mid-GOP): the pictures it did not show
// before then (those without their reference, leading pictures of an open
// GOP, the skipped leading pictures of an HEVC CRA) are not frames, and the
// last picture decoded stays held for the first fetch. A stream whose first
// packet is a keyframe showing the first picture has nothing before it to
// check: it opens without a decoder, which (with its threads) opens when a
// picture is first wanted. A stream the demuxer
// reported damage in (a corrupt packet, or an error its parser logged,
// before the last packet) is decoded whole at open, and its frames are the
// pictures the decoder gave (the cost of one full decode, for those files
// only). Damage the demuxer does not notice shows only when decoding passes
// it: a frame whose packet gives no picture is the nearest picture given. A keyframe is trusted as a place to decode from
// until it fails to give a frame: a recovery point of intra refresh only
// gives right pictures from some packet on. It is then used only for the
// frames of packets from there on, and earlier ones are decoded from the
// keyframe before, or from the start.
#include "ffmpeg_handles.hpp"
#include "ffmpeg_packed_series.hpp"
#include "ffmpeg_packets.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class video_track {
public:
    // The stream's pictures, decoded with `threads` threads of libavcodec's
    // own (0: as many as it likes); empty with the reason recorded when
    // FFmpeg has no decoder for it.
    // `damaged`: the demuxer reported damage, so the whole stream is decoded
    // at open to count the pictures.
    static std::unique_ptr<video_track> open(std::unique_ptr<packet_reader> reader, int threads, bool damaged = false);
    // Another decoder of the same stream, through a reader of its own, with
    // the frame table `model` made: frame k is the same picture in both.
    static std::unique_ptr<video_track> open_like(const video_track& model, std::unique_ptr<packet_reader> reader,
                                                  int threads);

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
    // The packet decoding starts from to reach frame k, as far as known:
    // a recovery point found to give k no picture is passed over.
    int seek_point(int k) const { return start_for(k); }
    const packet_table& table() const { return reader_->table(); }

    // The decoded frame k, valid until the next call; null with the reason
    // recorded when the file fails. When the decoder gives no picture for
    // frame k (damaged data) it is the nearest one it gave.
    const AVFrame* frame(int k);
    // How many times the demuxer was repositioned: for tests of seeking.
    int repositions() const { return repositions_; }
    // How many pictures the decoder has given since the track opened.
    std::int64_t pictures_decoded() const { return pictures_decoded_; }

private:
    video_track(std::unique_ptr<packet_reader> reader, int threads);
    static std::unique_ptr<video_track> open_decoding(std::unique_ptr<packet_reader> reader, int threads);
    void build_frame_table();
    // Where the decode times break, and the shift that mends each.
    void find_joins();
    std::int64_t shift_of(int packet) const;
    // A packet's presentation time on the mended clock.
    std::int64_t pts_of(int packet) const;
    // Keeps the frames the decoder shows: from the first picture on, or
    // with `whole` exactly the pictures of a decode of the whole stream.
    bool check_by_decoding(bool whole);
    int index_of(const AVFrame& frame);
    // The packet to decode frame k from: its keyframe, or an earlier one
    // when decoding from that one is known to give k no picture.
    int start_for(int k) const;
    // The last keyframe at or before frame k's packet that shows a picture
    // at or before frame k's time (0 when none).
    int natural_start(int k) const;
    bool restart_at(int packet);
    // The next picture the decoder gives into received_, fed packets as it
    // asks; false at the stream's end or when the file fails.
    bool receive_next();
    bool decode_to(int k);

    std::unique_ptr<packet_reader> reader_;
    codec_context decoder_;          // opened by the first restart
    int threads_;
    packed_series pts_;              // presentation times, in presentation order
    std::vector<std::int64_t> key_pts_;  // of each of keys_
    std::vector<int> keys_;          // keyframe packets, in decode order
    packed_series packet_of_;        // for frame k, its packet
    // For each of keys_, the first packet whose picture decoding from the
    // keyframe gives right (-1: not known to be any but its own).
    std::vector<int> settles_at_;
    int first_given_ = -1;           // the first frame given since the last restart
    std::int64_t last_duration_ = 0;
    bool by_timestamps_ = true;
    // From each packet listed on, the shift its times take, in decode order.
    std::vector<std::pair<int, std::int64_t>> joins_;
    frame_handle held_;
    int held_index_ = -1;
    frame_handle received_;
    packet_handle packet_;
    int shown_since_start_ = 0;  // frames given since decoding began at packet 0
    bool drained_ = false;
    int repositions_ = 0;
    std::int64_t pictures_decoded_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
