#include "ffmpeg_packets.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_log.hpp"
#include "ffmpeg_sample_count.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <memory>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Packets read on from a seek before the reader gives up on naming one.
constexpr int unnamed_packets_allowed = 256;
// A packet this close ahead is reached by reading on rather than seeking.
constexpr int read_on_distance = 16;

void discard_other_streams(AVFormatContext& context, const std::vector<int>& kept) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const bool keep = std::find(kept.begin(), kept.end(), static_cast<int>(i)) != kept.end();
        context.streams[i]->discard = keep ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

packet_record record_of(const AVPacket& packet) {
    packet_record record;
    record.pos = packet.pos;
    record.dts = packet.dts;
    record.pts = packet.pts;
    record.duration = packet.duration;
    record.size = packet.size;
    record.key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    record.discard = (packet.flags & AV_PKT_FLAG_DISCARD) != 0;
    record.corrupt = (packet.flags & AV_PKT_FLAG_CORRUPT) != 0;
    size_t size = 0;
    const std::uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (skip && size >= 8) {
        record.skip_start = AV_RL32(skip);
        record.skip_end = AV_RL32(skip + 4);
    }
    return record;
}

// Where a seek aims for a packet: its decode time, which no demuxer's index
// puts after the packet, else its presentation time.
std::int64_t aim_of(const packet_record& record) { return record.dts != AV_NOPTS_VALUE ? record.dts : record.pts; }

}  // namespace

input_context open_demuxer(const ffmpeg_location& where) {
    route_ffmpeg_log();
    clear_ffmpeg_log();
    AVFormatContext* raw = nullptr;
    int error = open_fenced_input(&raw, where);
    if (error < 0) {
        refuse_ffmpeg("cannot open '" + where.shown + "'", error);
        return {};
    }
    input_context context(raw);
    error = avformat_find_stream_info(raw, nullptr);
    if (error < 0) {
        refuse_ffmpeg("cannot read the streams of '" + where.shown + "'", error);
        return {};
    }
    return context;
}

bool scan_packets(AVFormatContext& context, const std::vector<int>& streams, std::vector<packet_table>& tables,
                  bool* damage_seen, stream_tallies* tallies) {
    std::vector<int> kept = streams;
    if (tallies) kept.insert(kept.end(), tallies->counted().begin(), tallies->counted().end());
    discard_other_streams(context, kept);
    tables.assign(streams.size(), packet_table());
    packet_handle packet(av_packet_alloc());
    if (!packet) return brevane::refuse("out of memory for a packet");
    std::vector<std::unique_ptr<sample_counter>> counters;
    for (int index : streams) {
        const AVStream& stream = *context.streams[index];
        const bool audio = stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream.codecpar->sample_rate > 0;
        counters.emplace_back(audio ? new sample_counter(*stream.codecpar, stream.time_base) : nullptr);
    }
    // Damage is what comes before more packets: a file cut short ends in a
    // corrupt packet or a failed read, which the tables already account for.
    bool damaged_so_far = false, damage = false;
    const auto ended = [&] {
        if (damage_seen) *damage_seen = damage;
        return true;
    };
    bool any = false;
    clear_ffmpeg_log();
    for (;;) {
        const int error = av_read_frame(&context, packet.get());
        if (error == AVERROR_EOF) return ended();
        if (error < 0) return any ? ended() : refuse_ffmpeg("cannot read a packet", error);
        const auto found = std::find(streams.begin(), streams.end(), packet->stream_index);
        if (tallies && found == streams.end()) tallies->count(*packet);
        if (found != streams.end()) {
            const auto which = static_cast<std::size_t>(found - streams.begin());
            packet_record record = record_of(*packet);
            if (counters[which]) record.samples = counters[which]->count(*packet);
            tables[which].push_back(record);
            any = true;
            damage = damage || damaged_so_far;
            damaged_so_far = record.corrupt || ffmpeg_logged_error();
            clear_ffmpeg_log();
        }
        av_packet_unref(packet.get());
    }
}

packet_reader::packet_reader(input_context context, ffmpeg_location where, int stream, packet_table table)
    : context_(std::move(context)), where_(std::move(where)), stream_(stream), table_(std::move(table)) {
    discard_other_streams(*context_, {stream_});
    // The context may have been read to its end already.
    next_ = -1;
}

// A position shared by packets names the first: an Ogg page's packets all
// carry the page's position, and a demuxer that lands on a page gives its
// first packet first. A time shared by two packets names neither.
int packet_reader::identify(const AVPacket& packet) const {
    if (packet.pos >= 0) {
        const int found = table_.find_pos(packet.pos);
        if (found >= 0 || table_.has_positions()) return found;
    }
    return packet.dts != AV_NOPTS_VALUE ? table_.find_dts(packet.dts) : -1;
}

int packet_reader::read_raw(AVPacket& packet) {
    for (;;) {
        av_packet_unref(&packet);
        const int error = av_read_frame(context_.get(), &packet);
        if (error < 0) return error;
        if (packet.stream_index == stream_) return 0;
    }
}

int packet_reader::read(AVPacket& packet) {
    if (held_) {
        av_packet_unref(&packet);
        av_packet_move_ref(&packet, held_.get());
        held_.reset();
        next_ = held_index_ + 1;
        return held_index_;
    }
    if (next_ >= static_cast<int>(table_.size()) || read_raw(packet) < 0) {
        av_packet_unref(&packet);
        return -1;
    }
    int index = next_;
    // Trust the count, but not past a packet whose position says otherwise.
    if (index < 0 || (packet.pos >= 0 && table_[static_cast<std::size_t>(index)].pos >= 0 &&
                      table_[static_cast<std::size_t>(index)].pos != packet.pos))
        index = identify(packet);
    next_ = index >= 0 ? index + 1 : -1;
    if (index < 0) return -2;
    return index;
}

bool packet_reader::step_to(int index) {
    packet_handle packet(av_packet_alloc());
    if (!packet) return false;
    while (next_ >= 0 && next_ <= index) {
        const int got = read(*packet);
        if (got < 0) return false;
        if (got == index) {
            held_ = std::move(packet);
            held_index_ = index;
            next_ = index;
            return true;
        }
    }
    return false;
}

bool packet_reader::seek_then_step(std::int64_t timestamp, int index) {
    held_.reset();
    next_ = -1;
    if (av_seek_frame(context_.get(), stream_, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    packet_handle packet(av_packet_alloc());
    if (!packet) return false;
    for (int unnamed = 0; unnamed < unnamed_packets_allowed; ++unnamed) {
        if (read_raw(*packet) < 0) return false;
        const int landed = identify(*packet);
        if (landed < 0) continue;
        if (landed > index) return false;
        next_ = landed + 1;
        if (landed == index) {
            held_ = std::move(packet);
            held_index_ = index;
            next_ = index;
            return true;
        }
        return step_to(index);
    }
    return false;
}

bool packet_reader::reopen() {
    held_.reset();
    next_ = -1;
    input_context fresh = open_demuxer(where_);
    if (!fresh || fresh->nb_streams != context_->nb_streams) return false;
    context_ = std::move(fresh);
    discard_other_streams(*context_, {stream_});
    next_ = 0;
    return true;
}

bool packet_reader::position_at(int index) {
    if (index < 0 || index >= static_cast<int>(table_.size()))
        return brevane::refuse("packet " + std::to_string(index) + " is not in the stream");
    if (held_ && held_index_ == index) return true;
    if (!held_ && next_ == index) return true;
    if (next_ >= 0 && next_ < index && index - next_ <= read_on_distance && step_to(index)) return true;
    // Aim at the packet, then ever further back when the demuxer overshoots.
    for (int back = 0;; back = back == 0 ? 32 : back * 4) {
        const int aimed = std::max(0, index - back);
        const std::int64_t aim = aim_of(table_[static_cast<std::size_t>(aimed)]);
        if (aim != AV_NOPTS_VALUE && seek_then_step(aim, index)) return true;
        if (aimed == 0) break;
    }
    // Last, the file read afresh from its start.
    if (reopen() && step_to(index)) return true;
    return brevane::refuse("cannot reach packet " + std::to_string(index) + " of '" + where_.shown + "'");
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
