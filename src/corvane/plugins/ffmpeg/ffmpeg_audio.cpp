#include "ffmpeg_audio.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_decoder.hpp"
#include "ffmpeg_log.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Samples a read may lie ahead of the decoded ones and still be reached by
// decoding on: a second at most rates.
std::int64_t decode_on_samples(int rate) { return rate; }

// The longest lead decoded from the stream's first packet for the first
// read in order: a tenth of a second or so of decoding.
std::int64_t longest_lead_decoded(int rate) { return std::int64_t{rate} * 60; }

// The decoder is told what to skip by the packets' side data. After a seek
// the demuxer does not always tell it again, so each packet carries what the
// table says it carried.
void restore_skip(AVPacket& packet, const packet_record& record) {
    size_t size = 0;
    const std::uint8_t* present = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    const bool same = present && size >= 8 && AV_RL32(present) == record.skip_start && AV_RL32(present + 4) == record.skip_end;
    if (same || (!present && record.skip_start == 0 && record.skip_end == 0)) return;
    std::uint8_t* data = av_packet_new_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
    if (!data) return;
    std::memset(data, 0, 10);
    AV_WL32(data, record.skip_start);
    AV_WL32(data + 4, record.skip_end);
}

void usable_layout(const AVChannelLayout& given, AVChannelLayout& out) {
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&out, &given) < 0)
        av_channel_layout_default(&out, given.nb_channels);
}

}  // namespace

std::unique_ptr<audio_track> audio_track::open(std::unique_ptr<packet_reader> reader) {
    const AVCodecParameters& parameters = *reader->stream().codecpar;
    if (parameters.sample_rate < 1 || parameters.ch_layout.nb_channels < 1) {
        brevane::set_refusal("the audio stream has no rate or no channels");
        return {};
    }
    // The decoder opens for the first read, unless the stream's parameters
    // lack the decoder's sample format, which only an open decoder tells.
    codec_context decoder;
    if (!avcodec_find_decoder(parameters.codec_id)) {
        brevane::set_refusal(std::string("no decoder for audio codec ") + avcodec_get_name(parameters.codec_id));
        return {};
    }
    if (parameters.format < 0) {
        decoder = open_decoder(reader->stream(), 1);
        if (!decoder) return {};
    }
    AVChannelLayout layout{};
    usable_layout(parameters.ch_layout, layout);
    std::unique_ptr<audio_track> track(new audio_track(std::move(reader), std::move(decoder), layout));
    if (!track->packet_ || !track->frame_) {
        brevane::set_refusal("out of memory for frames");
        return {};
    }
    return track;
}

audio_track::audio_track(std::unique_ptr<packet_reader> reader, codec_context decoder, AVChannelLayout layout)
    : reader_(std::move(reader)),
      decoder_(std::move(decoder)),
      layout_(layout),
      rate_(decoder_ ? decoder_->sample_rate : reader_->stream().codecpar->sample_rate),
      native_format_(decoder_ ? decoder_->sample_fmt : static_cast<AVSampleFormat>(reader_->stream().codecpar->format)),
      packet_(av_packet_alloc()),
      frame_(av_frame_alloc()) {
    const packet_table& table = reader_->table();
    const AVCodecParameters& parameters = *reader_->stream().codecpar;
    // A decoder told of padding by the codec's own header (Opus pre-skip)
    // drops it from the first packet without being told by side data.
    if (!table.empty() && table.front().skip_start == 0) header_skip_ = std::max(0, parameters.initial_padding);
    std::int64_t at = 0;
    // Skipping longer than a packet goes on into the next, as the decoder does it.
    std::int64_t skipping = header_skip_;
    for (const packet_record& record : table) {
        starts_.push_back(at);
        skipping += record.skip_start;
        const std::int64_t given = std::max<std::int64_t>(0, record.samples - record.skip_end);
        const std::int64_t skipped = std::min(given, skipping);
        skipping -= skipped;
        at += given - skipped;
    }
    starts_.push_back(at);
    preroll_ = std::max<std::int64_t>(parameters.seek_preroll, parameters.sample_rate / 5);
}

audio_track::~audio_track() {
    av_channel_layout_uninit(&layout_);
    av_channel_layout_uninit(&resampler_layout_);
}

double audio_track::start_time() const {
    const packet_table& table = reader_->table();
    const AVStream& s = stream();
    std::int64_t first = table.empty() ? AV_NOPTS_VALUE : table.front().pts;
    if (first == AV_NOPTS_VALUE) first = s.start_time;
    if (s.time_base.num <= 0 || s.time_base.den <= 0) first = AV_NOPTS_VALUE;
    const double skipped = table.empty() ? 0.0 : static_cast<double>(table.front().skip_start + header_skip_) / rate();
    return (first == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(first) * av_q2d(s.time_base)) + skipped;
}

sample_type audio_track::native_type() const {
    switch (av_get_packed_sample_fmt(native_format_)) {
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64: return sample_type::pcm32;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBL: return sample_type::float32;
        default: return sample_type::pcm16;
    }
}

int audio_track::native_bits() const {
    const int declared = reader_->stream().codecpar->bits_per_raw_sample;
    if (native_type() != sample_type::pcm32) return native_type() == sample_type::pcm16 ? 16 : 32;
    return declared > 16 && declared <= 32 ? declared : 32;
}

void audio_track::set_type(sample_type type) {
    if (type == type_) return;
    type_ = type;
    target_ = type == sample_type::pcm32 ? AV_SAMPLE_FMT_S32 : type == sample_type::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    resampler_.reset();
    window_.clear();
    window_start_ = 0;
    // The next read decodes afresh from a packet before it.
    decoded_to_ = -1;
}

std::size_t audio_track::frame_bytes() const {
    return static_cast<std::size_t>(channels()) * static_cast<std::size_t>(sample_width(type_));
}

std::int64_t audio_track::window_end() const {
    return window_start_ + static_cast<std::int64_t>(window_.size() / frame_bytes());
}

void audio_track::read(std::int64_t first, int count, void* out_bytes) {
    auto* out = static_cast<std::uint8_t*>(out_bytes);
    const std::size_t width = frame_bytes();
    std::memset(out, 0, static_cast<std::size_t>(count) * width);
    const std::int64_t low = std::max<std::int64_t>(first, 0);
    const std::int64_t high = std::min<std::int64_t>(first + count, samples());
    if (low >= high) return;
    const bool held = window_start_ <= low && low < window_end();
    const bool decoding = !ended_ && decoded_to_ >= 0;
    const bool reachable = decoding && window_start_ <= low && low - window_end() < decode_on_samples(rate());
    if (!held && !reachable) reposition(low);
    if (window_end() < low) {
        window_.clear();
        window_start_ = low;
    }
    while (window_end() < high && !ended_) decode_next();
    const std::int64_t copy_end = std::min(high, window_end());
    if (copy_end > low)
        std::memcpy(out + static_cast<std::size_t>(low - first) * width,
                    window_.data() + static_cast<std::size_t>(low - window_start_) * width,
                    static_cast<std::size_t>(copy_end - low) * width);
    // Keep what follows the samples just given; a fetch of the same frame
    // again, or of the next one, needs nothing decoded twice.
    const std::int64_t drop = low - window_start_;
    if (drop > 0) {
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(drop) * width));
        window_start_ = low;
    }
}

void audio_track::reposition(std::int64_t first) {
    ++repositions_;
    const std::size_t packets = starts_.size() - 1;
    int target = static_cast<int>(starts_.count_at_or_before(first, packets)) - 1;
    int from = std::max(target, 0);
    // Near the start, or near where in-order reading starts, decoding from
    // the first packet costs little and gives exactly the samples of a
    // decode in order.
    const std::int64_t origin = first_read_ > 0 && first_read_ <= longest_lead_decoded(rate()) ? first_read_ : 0;
    if (first < origin + preroll_ + decode_on_samples(rate())) from = 0;
    while (from > 0 && (starts_[static_cast<std::size_t>(target)] - starts_[static_cast<std::size_t>(from)] < preroll_ || target - from < 2))
        --from;
    // From the start a fresh decoder gives exactly what the first read gave:
    // a flushed one keeps state (AAC's noise generator) that a new one has not.
    codec_context fresh = from == 0 || !decoder_ ? open_decoder(reader_->stream(), 1) : codec_context();
    window_.clear();
    window_start_ = first;
    if (fresh) {
        decoder_ = std::move(fresh);
    } else if (decoder_) {
        avcodec_flush_buffers(decoder_.get());
    } else {
        ended_ = true;
        decoded_to_ = -1;
        return;
    }
    ended_ = !reader_->position_at(from);
    decoded_to_ = ended_ ? -1 : starts_[static_cast<std::size_t>(from)];
}

void audio_track::decode_next() {
    const int index = reader_->read(*packet_);
    if (index == -2) {
        // A packet the table does not name: its samples have no place.
        ended_ = true;
        return;
    }
    if (index >= 0) {
        restore_skip(*packet_, reader_->table()[static_cast<std::size_t>(index)]);
        avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    } else {
        avcodec_send_packet(decoder_.get(), nullptr);
        ended_ = true;
    }
    pending_.clear();
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) take(*frame_);
    const std::size_t width = frame_bytes();
    std::int64_t got = static_cast<std::int64_t>(pending_.size() / width);
    if (index < 0) {
        place(decoded_to_, pending_.data(), static_cast<int>(got));
        return;
    }
    const std::size_t i = static_cast<std::size_t>(index);
    const std::int64_t expected = starts_[i + 1] - starts_[i];
    // More than the table counts: skipping the decoder was not told of at a
    // stream's start, or padding at a packet's end.
    std::int64_t lead = 0;
    if (got > expected) {
        if (i == 0 || reader_->table()[i].skip_start > 0) lead = got - expected;
        got = expected;
    }
    place(starts_[i], pending_.data() + static_cast<std::size_t>(lead) * width, static_cast<int>(got));
    decoded_to_ = starts_[i + 1];
}

void audio_track::take(const AVFrame& frame) {
    const int count = frame.nb_samples;
    if (count <= 0) return;
    const std::size_t width = frame_bytes();
    if (frame.format == target_ && frame.sample_rate == rate_ && av_channel_layout_compare(&frame.ch_layout, &layout_) == 0) {
        const std::uint8_t* values = frame.data[0];
        pending_.insert(pending_.end(), values, values + static_cast<std::size_t>(count) * width);
        return;
    }
    if (!resampler_ || frame.format != resampler_format_ || frame.sample_rate != resampler_rate_ ||
        av_channel_layout_compare(&frame.ch_layout, &resampler_layout_) != 0) {
        resampler_.reset();
        av_channel_layout_uninit(&resampler_layout_);
        AVChannelLayout in{};
        usable_layout(frame.ch_layout, in);
        SwrContext* made = nullptr;
        if (swr_alloc_set_opts2(&made, &layout_, target_, rate_, &in,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0 ||
            swr_init(made) < 0) {
            swr_free(&made);
            av_channel_layout_uninit(&in);
            return;
        }
        resampler_.reset(made);
        resampler_format_ = frame.format;
        resampler_rate_ = frame.sample_rate;
        av_channel_layout_copy(&resampler_layout_, &frame.ch_layout);
        av_channel_layout_uninit(&in);
    }
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return;
    const std::size_t before = pending_.size();
    pending_.resize(before + static_cast<std::size_t>(room) * width);
    std::uint8_t* outs[1] = {pending_.data() + before};
    const int made = swr_convert(resampler_.get(), outs, room, const_cast<const std::uint8_t**>(frame.extended_data), count);
    pending_.resize(before + static_cast<std::size_t>(std::max(made, 0)) * width);
}

void audio_track::place(std::int64_t at, const std::uint8_t* values, int count) {
    const std::size_t width = frame_bytes();
    std::int64_t skip = std::max<std::int64_t>(0, window_start_ - at);
    if (skip >= count) return;
    at += skip;
    // Samples past the stream's end are padding the table does not count.
    const std::int64_t end = std::min<std::int64_t>(at + (count - skip), samples());
    if (end <= at) return;
    const std::size_t offset = static_cast<std::size_t>(at - window_start_) * width;
    const std::size_t needed = static_cast<std::size_t>(end - window_start_) * width;
    if (window_.size() < needed) window_.resize(needed, 0);
    std::memcpy(window_.data() + offset, values + static_cast<std::size_t>(skip) * width,
                static_cast<std::size_t>(end - at) * width);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
