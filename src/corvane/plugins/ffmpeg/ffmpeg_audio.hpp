#pragma once
// The sound of one audio stream at the stream's own rate and channel count,
// read by sample frame, as 16-bit PCM (FFmpeg's s16) or, when asked, as
// 32-bit integers or floats (s32, flt; the decoder's own format is
// native_type()). Where each packet's samples fall comes
// from the packet table: every packet's length in samples (from its duration
// where the time base counts samples exactly, else from the codec's frame
// size), less what the decoder is told to skip at its start or end. Reading
// from a new place starts at a packet a little before it, so that the
// decoder's state has settled when the wanted samples come (the codec's own
// pre-roll, at least 200 ms); what comes before is dropped. A read at or
// near the sample in-order reading starts with (set_first_read: the first
// picture's time, for sound that starts before the video) decodes from the
// stream's first packet with a fresh decoder, as an in-order decode does:
// some decoders' state never settles after a seek (AAC's noise generator),
// so that is the only way to the same bits. Other sample formats go through
// libswresample at the same rate.
#include "ffmpeg_handles.hpp"
#include "ffmpeg_packets.hpp"
#include "ffmpeg_packed_series.hpp"

#include "corvane/cv/sample_type.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class audio_track {
public:
    // Empty with the reason recorded when the stream has no decoder, no rate
    // or no channels.
    static std::unique_ptr<audio_track> open(std::unique_ptr<packet_reader> reader);
    ~audio_track();
    audio_track(const audio_track&) = delete;
    audio_track& operator=(const audio_track&) = delete;

    // The stream's rate when it was opened; sound at another rate later in
    // the stream is resampled to it.
    int rate() const { return rate_; }
    int channels() const { return layout_.nb_channels; }
    // Sample frames the whole stream decodes to.
    std::int64_t samples() const { return starts_.back(); }
    // Time of the first sample in seconds on the file's clock.
    double start_time() const;
    const AVStream& stream() const { return reader_->stream(); }
    const AVFormatContext& context() const { return reader_->context(); }

    // The layout of the decoder's own samples: pcm16 for 8 and 16 bits,
    // pcm32 for 24 and 32 (its significant bits those the stream declares),
    // float32 for float and double decoders (AAC, Opus, Vorbis, MP3).
    sample_type native_type() const;
    int native_bits() const;
    // The layout read() writes (pcm16 until told); samples decoded before a
    // change are decoded again.
    sample_type type() const { return type_; }
    void set_type(sample_type type);

    // Writes sample frames [first, first + count), channels interleaved, in
    // type(); silence where the stream has none or the file fails to give them.
    void read(std::int64_t first, int count, void* out);
    // The sample reading in order starts with (0 unless told); a lead of
    // more than a minute is read from a pre-roll as any seek is.
    void set_first_read(std::int64_t sample) { first_read_ = sample; }
    int repositions() const { return repositions_; }

private:
    audio_track(std::unique_ptr<packet_reader> reader, codec_context decoder, AVChannelLayout layout);
    void reposition(std::int64_t first);
    void decode_next();
    // Appends the frame's samples, converted, to pending_.
    void take(const AVFrame& frame);
    void place(std::int64_t at, const std::uint8_t* values, int count);
    std::size_t frame_bytes() const;
    std::int64_t window_end() const;

    std::unique_ptr<packet_reader> reader_;
    codec_context decoder_;  // opened by the first read, or by open() to learn its format
    AVChannelLayout layout_;
    int rate_;
    AVSampleFormat native_format_;
    swr_handle resampler_;
    int resampler_format_ = -1, resampler_rate_ = 0;
    AVChannelLayout resampler_layout_{};
    packed_series starts_;  // first sample of packet i; one past the last packet at the end
    std::int64_t preroll_ = 0;
    std::int64_t first_read_ = 0;
    sample_type type_ = sample_type::pcm16;
    AVSampleFormat target_ = AV_SAMPLE_FMT_S16;  // type_ as FFmpeg names it
    std::vector<std::uint8_t> window_;  // decoded samples from window_start_ on
    std::int64_t window_start_ = 0;
    std::int64_t decoded_to_ = -1;      // start of the packet decoded next; -1 before any
    bool ended_ = true;
    std::vector<std::uint8_t> pending_;  // the samples of the packet being decoded
    int header_skip_ = 0;
    packet_handle packet_;
    frame_handle frame_;
    int repositions_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
