#include "ffmpeg_video.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_decoder.hpp"
#include "ffmpeg_log.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <cmath>
#include <utility>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// A frame this close ahead of the last one given is reached by decoding on,
// even across a keyframe: cheaper than a seek and a restarted decoder.
constexpr int decode_on_distance = 12;
// Pictures below this many pixels decode on one thread unless asked otherwise.
constexpr std::int64_t small_picture_area = 640 * 360;
// Decoding errors in a row after which the stream counts as ended.
constexpr int errors_allowed = 1000;
// A clock that jumps ahead further than this in a container made to carry
// such breaks (MPEG-TS, MPEG-PS) has been broken, as the ffmpeg command
// judges it, not paused.
constexpr double longest_pause_seconds = 10.0;

}  // namespace

std::unique_ptr<video_track> video_track::open_decoding(std::unique_ptr<packet_reader> reader, int threads) {
    const AVCodecParameters& parameters = *reader->stream().codecpar;
    // libavcodec's own choice is a frame thread per core, whose start-up on
    // every seek costs more than it gains on small pictures.
    const bool small = std::int64_t{parameters.width} * parameters.height < small_picture_area;
    const int chosen = threads > 0 ? threads : small ? 1 : 0;
    // The decoder itself (and its threads) opens when a picture is first wanted.
    if (!avcodec_find_decoder(parameters.codec_id)) {
        brevane::set_refusal(std::string("no decoder for video codec ") + avcodec_get_name(parameters.codec_id));
        return {};
    }
    std::unique_ptr<video_track> track(new video_track(std::move(reader), chosen));
    if (!track->held_ || !track->received_ || !track->packet_) {
        brevane::set_refusal("out of memory for frames");
        return {};
    }
    return track;
}

std::unique_ptr<video_track> video_track::open(std::unique_ptr<packet_reader> reader, int threads, bool damaged) {
    std::unique_ptr<video_track> track = open_decoding(std::move(reader), threads);
    if (track && !track->check_by_decoding(damaged)) return {};
    return track;
}

std::unique_ptr<video_track> video_track::open_like(const video_track& model, std::unique_ptr<packet_reader> reader,
                                                    int threads) {
    std::unique_ptr<video_track> track = open_decoding(std::move(reader), threads);
    if (!track) return {};
    track->pts_ = model.pts_;
    track->key_pts_ = model.key_pts_;
    track->keys_ = model.keys_;
    track->packet_of_ = model.packet_of_;
    track->settles_at_ = model.settles_at_;
    track->last_duration_ = model.last_duration_;
    track->by_timestamps_ = model.by_timestamps_;
    track->joins_ = model.joins_;
    return track;
}

video_track::video_track(std::unique_ptr<packet_reader> reader, int threads)
    : reader_(std::move(reader)),
      threads_(threads),
      held_(av_frame_alloc()),
      received_(av_frame_alloc()),
      packet_(av_packet_alloc()) {
    build_frame_table();
}

void video_track::find_joins() {
    const packet_table& table = reader_->table();
    const AVRational tick = reader_->stream().time_base;
    if (tick.num <= 0 || tick.den <= 0) return;
    const bool breaks_carried = (reader_->context().iformat->flags & AVFMT_TS_DISCONT) != 0;
    const std::int64_t longest_pause = static_cast<std::int64_t>(longest_pause_seconds / av_q2d(tick));
    std::int64_t shift = 0, last = AV_NOPTS_VALUE, step = 1;
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        const packet_record packet = table[static_cast<std::size_t>(i)];
        if (packet.dts == AV_NOPTS_VALUE) continue;
        const std::int64_t dts = packet.dts + shift;
        if (last != AV_NOPTS_VALUE) {
            // Decode times only go forward: one that goes back (or in a
            // container made for breaks repeats, or leaps) starts a new
            // clock, which then goes on a frame after the last. Elsewhere a
            // repeated time may be the demuxer's guess, and is left to the
            // frame table (which then counts in decode order).
            const bool broken = breaks_carried ? dts <= last || dts - last > longest_pause : dts < last;
            if (broken) {
                shift += last + step - dts;
                joins_.emplace_back(i, shift);
            } else {
                step = dts - last;
            }
        }
        last = packet.dts + shift;
        if (packet.duration > 0) step = packet.duration;
    }
}

std::int64_t video_track::shift_of(int packet) const {
    const auto after = std::upper_bound(joins_.begin(), joins_.end(), std::make_pair(packet, INT64_MAX));
    return after == joins_.begin() ? 0 : (after - 1)->second;
}

std::int64_t video_track::pts_of(int packet) const {
    const std::int64_t pts = reader_->table()[static_cast<std::size_t>(packet)].pts;
    return pts == AV_NOPTS_VALUE ? pts : pts + shift_of(packet);
}

void video_track::build_frame_table() {
    const packet_table& table = reader_->table();
    find_joins();
    // The pictures shown, (pts, decode index), in presentation order: sorted
    // on the way through a window of the last few, as B-frames reorder only
    // a few; one that belongs before a picture already passed on sorts them all.
    constexpr std::size_t window = 64;
    std::deque<std::pair<std::int64_t, int>> waiting;
    std::pair<std::int64_t, int> last_out{};
    bool in_window = true, any_out = false;
    const auto pass_on = [&] {
        pts_.push_back(waiting.front().first);
        packet_of_.push_back(waiting.front().second);
        last_out = waiting.front();
        any_out = true;
        waiting.pop_front();
    };
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        const packet_record packet = table[static_cast<std::size_t>(i)];
        // A packet the file cuts short gives the decoder nothing to show;
        // one flagged corrupt further on (a transport stream's counters
        // broken at a join) may well give a picture: the stream counts as
        // damaged, and the decode at open tells.
        if (packet.corrupt && i + 1 == static_cast<int>(table.size())) continue;
        const std::int64_t pts = packet.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet.pts + shift_of(i);
        if (packet.key) {
            keys_.push_back(i);
            key_pts_.push_back(pts);
        }
        if (packet.discard) continue;
        if (packet.pts == AV_NOPTS_VALUE) by_timestamps_ = false;
        const std::pair<std::int64_t, int> shown(pts, i);
        if (!in_window || (any_out && shown < last_out)) {
            in_window = false;
            continue;
        }
        waiting.insert(std::upper_bound(waiting.begin(), waiting.end(), shown), shown);
        if (waiting.size() > window) pass_on();
    }
    while (in_window && !waiting.empty()) pass_on();
    if (!in_window) {
        std::vector<std::pair<std::int64_t, int>> shown;
        for (int i = 0; i < static_cast<int>(table.size()); ++i) {
            const packet_record packet = table[static_cast<std::size_t>(i)];
            if ((packet.corrupt && i + 1 == static_cast<int>(table.size())) || packet.discard) continue;
            shown.emplace_back(packet.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet.pts + shift_of(i), i);
        }
        std::sort(shown.begin(), shown.end());
        pts_ = packed_series();
        packet_of_ = packed_series();
        for (const auto& [pts, packet] : shown) {
            pts_.push_back(pts);
            packet_of_.push_back(packet);
        }
    }
    // Times on a clock without a valid tick say nothing.
    const AVRational tick = reader_->stream().time_base;
    if (tick.num <= 0 || tick.den <= 0) by_timestamps_ = false;
    for (std::size_t k = 1; k < pts_.size() && by_timestamps_; ++k)
        if (pts_[k] == pts_[k - 1]) by_timestamps_ = false;
    settles_at_.assign(keys_.size(), -1);
    if (!by_timestamps_) {
        // Decode order stands for presentation order; times come from the rate.
        const std::size_t count = pts_.size();
        pts_ = packed_series();
        for (std::size_t k = 0; k < count; ++k) pts_.push_back(static_cast<std::int64_t>(k));
        return;
    }
    if (!pts_.empty()) last_duration_ = table[static_cast<std::size_t>(packet_of_.back())].duration;
}

int video_track::natural_start(int k) const {
    if (!by_timestamps_) return 0;
    const std::int64_t pts = pts_[static_cast<std::size_t>(k)];
    auto key = std::upper_bound(keys_.begin(), keys_.end(), static_cast<int>(packet_of_[static_cast<std::size_t>(k)]));
    while (key != keys_.begin()) {
        const std::int64_t candidate = key_pts_[static_cast<std::size_t>(key - 1 - keys_.begin())];
        if (candidate != AV_NOPTS_VALUE && candidate <= pts) break;
        --key;
    }
    return key == keys_.begin() ? 0 : *(key - 1);
}

double video_track::time_of(int k) const {
    if (!by_timestamps_ || pts_.empty()) return 0.0;
    return static_cast<double>(pts_[static_cast<std::size_t>(k)] - pts_.front()) * av_q2d(stream().time_base);
}

double video_track::duration_of(int k) const {
    if (!by_timestamps_ || k < 0 || k >= frames()) return 0.0;
    const std::int64_t ticks =
        k + 1 < frames() ? pts_[static_cast<std::size_t>(k) + 1] - pts_[static_cast<std::size_t>(k)] : last_duration_;
    return ticks > 0 ? static_cast<double>(ticks) * av_q2d(stream().time_base) : 0.0;
}

int video_track::frame_at_time(double seconds) const {
    if (!(seconds >= 0.0) || pts_.empty()) return -1;
    const double tick = av_q2d(stream().time_base);
    // A time given as a frame's own start, through a double, may fall a hair short of its tick.
    const double ticks = std::floor(seconds / tick + 1e-6);
    if (ticks >= 9.0e18) return -1;
    const std::int64_t at = pts_.front() + static_cast<std::int64_t>(ticks);
    return static_cast<int>(pts_.count_at_or_before(at, pts_.size())) - 1;
}

double video_track::start_time() const {
    if (!by_timestamps_ || pts_.empty()) {
        const std::int64_t start = stream().start_time;
        return start == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(start) * av_q2d(stream().time_base);
    }
    return static_cast<double>(pts_.front()) * av_q2d(stream().time_base);
}

int video_track::index_of(const AVFrame& frame) {
    if (!by_timestamps_) return shown_since_start_++;
    const std::int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
    const std::size_t found = pts_.count_below(pts, pts_.size());
    if (found == pts_.size() || pts_[found] != pts) return -1;
    return static_cast<int>(found);
}

bool video_track::check_by_decoding(bool whole) {
    if (!by_timestamps_ || pts_.empty()) return true;
    // A stream that opens on a keyframe whose picture is the first shown has
    // no picture before it that the decoder might not show: nothing to check.
    if (!whole && !keys_.empty() && keys_.front() == 0 && packet_of_.front() == 0) return true;
    // Leading pictures come out before their keyframe's own picture, so by
    // then the decoder has shown every early picture it will.
    std::int64_t settled = pts_.front();
    if (!keys_.empty()) settled = std::max(settled, pts_of(keys_.front()));
    if (!restart_at(0)) return false;
    std::vector<std::int64_t> given;
    while (receive_next()) {
        given.push_back(received_->pts != AV_NOPTS_VALUE ? received_->pts : received_->best_effort_timestamp);
        if (!whole && given.back() >= settled) break;
    }
    repositions_ = 0;
    if (given.empty()) return true;
    const std::int64_t last_checked = whole ? pts_.back() : given.back();
    std::sort(given.begin(), given.end());
    packed_series kept_pts, kept_packets;
    for (std::size_t k = 0; k < pts_.size(); ++k) {
        const std::int64_t pts = pts_[k];
        if (pts <= last_checked && !std::binary_search(given.begin(), given.end(), pts)) continue;
        kept_pts.push_back(pts);
        kept_packets.push_back(packet_of_[k]);
    }
    pts_ = std::move(kept_pts);
    packet_of_ = std::move(kept_packets);
    if (whole) return true;
    // The picture just decoded is a frame the first fetch may well want.
    const int index = index_of(*received_);
    if (index >= 0) {
        std::swap(held_, received_);
        held_index_ = first_given_ = index;
    }
    return true;
}

int video_track::start_for(int k) const {
    if (!by_timestamps_) return 0;
    const int natural = natural_start(k);
    auto key = std::upper_bound(keys_.begin(), keys_.end(), natural);
    while (key != keys_.begin()) {
        const std::size_t which = static_cast<std::size_t>(key - 1 - keys_.begin());
        const std::int64_t candidate = pts_of(keys_[which]);
        const bool settled = settles_at_[which] < 0 || settles_at_[which] <= packet_of_[static_cast<std::size_t>(k)];
        if (settled && candidate != AV_NOPTS_VALUE && candidate <= pts_[static_cast<std::size_t>(k)])
            return keys_[which];
        --key;
    }
    return 0;
}

const AVFrame* video_track::frame(int k) {
    if (k < 0 || k >= frames()) {
        brevane::set_refusal("frame " + std::to_string(k) + " is not in the stream");
        return nullptr;
    }
    if (held_index_ == k) return held_.get();
    // Decoding on from the last frame given reaches any later frame; it is
    // chosen when the frame is near, or when its keyframe is already behind.
    const bool ahead = held_index_ >= 0 && k > held_index_;
    const int next = reader_->next();
    const bool decode_on =
        ahead && (!by_timestamps_ || k - held_index_ <= decode_on_distance || drained_ ||
                  (next >= 0 && natural_start(k) <= next));
    if (decode_on && decode_to(k) && held_index_ == k) return held_.get();
    for (;;) {
        const int start = start_for(k);
        if (!restart_at(start)) return nullptr;
        if (decode_to(k) && held_index_ == k) return held_.get();
        const auto key = std::lower_bound(keys_.begin(), keys_.end(), start);
        if (start == 0 || key == keys_.end() || *key != start) break;
        // Decoding from the keyframe gave no frame k: a recovery point, whose
        // pictures come right only from one decoded after a later packet.
        // Frame k is decoded from further back, now and from now on.
        int& settles = settles_at_[static_cast<std::size_t>(key - keys_.begin())];
        const int own = static_cast<int>(packet_of_[static_cast<std::size_t>(k)]);
        settles = std::max({settles, first_given_ >= 0 ? static_cast<int>(packet_of_[static_cast<std::size_t>(first_given_)]) : INT_MAX, own + 1});
    }
    if (held_index_ < 0) {
        if (brevane::last_refusal().empty()) brevane::set_refusal("the decoder gave no picture for frame " + std::to_string(k));
        return nullptr;
    }
    return held_.get();
}

bool video_track::restart_at(int packet) {
    ++repositions_;
    // A stream that does not open on a keyframe is decoded from its start by
    // a fresh decoder: a flushed one keeps the parameter sets it saw later,
    // and shows pictures a first decode could not.
    codec_context fresh;
    if (!decoder_ || (packet == 0 && (keys_.empty() || keys_.front() != 0))) fresh = open_decoder(reader_->stream(), threads_);
    if (fresh)
        decoder_ = std::move(fresh);
    else if (decoder_)
        avcodec_flush_buffers(decoder_.get());
    else
        return false;
    av_frame_unref(held_.get());
    held_index_ = -1;
    first_given_ = -1;
    drained_ = false;
    shown_since_start_ = 0;
    return reader_->position_at(packet);
}

bool video_track::receive_next() {
    int errors = 0;
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), received_.get());
        if (received == 0) {
            ++pictures_decoded_;
            return true;
        }
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) {
            if (++errors > errors_allowed) return false;
            continue;
        }
        if (drained_) return false;
        const int got = reader_->read(*packet_);
        if (got == -1) {
            drained_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        // The decoder sees the times of the frame table, one clock throughout.
        if (got >= 0 && !joins_.empty()) {
            const std::int64_t shift = shift_of(got);
            if (packet_->pts != AV_NOPTS_VALUE) packet_->pts += shift;
            if (packet_->dts != AV_NOPTS_VALUE) packet_->dts += shift;
        }
        // A packet the decoder refuses is damage it reports and gets past.
        if (avcodec_send_packet(decoder_.get(), packet_.get()) < 0 && ++errors > errors_allowed) return false;
        av_packet_unref(packet_.get());
    }
}

bool video_track::decode_to(int k) {
    clear_ffmpeg_log();
    while (receive_next()) {
        const int index = index_of(*received_);
        if (index < 0) continue;
        std::swap(held_, received_);
        av_frame_unref(received_.get());
        held_index_ = index;
        if (first_given_ < 0) first_given_ = index;
        if (index >= k) return true;
    }
    return false;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
