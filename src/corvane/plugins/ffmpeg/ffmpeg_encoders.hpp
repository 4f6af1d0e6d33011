#pragma once
// The two encoders of a store: each takes our pictures or audio blocks,
// converts them to what its codec takes, and hands the packets it makes to
// the muxer through `write`, already in its stream's time base.
//
// Pictures are converted by libswscale from their own format to the codec's
// pixel format with the BT.601 matrix into limited range (what the ffmpeg
// command does from RGB, and what the input reads back); the stream is
// tagged so. With a subsampled pixel format (4:2:0) a picture of odd width
// or height is encoded one column or row larger, the last one repeated, as
// no H.264 or VP9 encoder takes odd sizes in 4:2:0; the stream's size is
// then the even one. Sound goes to the codec in its own sample format where
// it has the block's (s16 from pcm16, s32 from pcm32, flt from float32),
// else in the nearest it has, never through 16 bits on the way; it is
// resampled by libswresample only where the codec cannot take the block's
// rate (Opus: 48 kHz) or sample format.
#include "ffmpeg_handles.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/sample_type.hpp"

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

// Sends one packet to the muxer; false when it fails (the reason recorded).
using packet_writer = std::function<bool(AVPacket&, AVStream&)>;

class video_encoder {
public:
    struct settings {
        const AVCodec* codec = nullptr;
        AVPixelFormat pixel_format = AV_PIX_FMT_NONE;  // none: the codec's best for the pictures
        AVRational rate{25, 1};            // the stream's frame rate, as tagged
        AVRational time_base{0, 1};        // of the pictures' times; {0, 1}: one frame at the rate
        AVDictionary** options = nullptr;  // codec options; the ones used are taken out
        std::int64_t bit_rate = 0;
        int threads = 0;
        bool global_header = false;
    };
    // Opens the codec for pictures like the sample; empty with the reason recorded.
    static std::unique_ptr<video_encoder> open(AVFormatContext& muxer, const tessane::ts::picture& sample,
                                               int sar_numerator, int sar_denominator, const settings& chosen);
    // Encodes the picture at time `pts` in the time base; false with the reason recorded.
    bool encode(const tessane::ts::picture_ptr& picture, std::int64_t pts, const packet_writer& write);
    // Drains the codec.
    bool finish(const packet_writer& write);
    AVStream* stream() const { return stream_; }

private:
    video_encoder() = default;
    bool send(AVFrame* frame, const packet_writer& write);

    codec_context codec_;
    AVStream* stream_ = nullptr;
    int width_ = 0, height_ = 0;  // of the pictures taken, before padding
    sws_handle scaler_;
    int scaler_source_ = -1;
    frame_handle frame_;
    packet_handle packet_;
};

class audio_encoder {
public:
    struct settings {
        const AVCodec* codec = nullptr;
        AVDictionary** options = nullptr;
        std::int64_t bit_rate = 0;
        bool global_header = false;
    };
    // For blocks of the rate, channels and type; bits is a pcm32 block's
    // significant bits, told to codecs that store a depth (FLAC).
    static std::unique_ptr<audio_encoder> open(AVFormatContext& muxer, int rate, int channels, sample_type type, int bits,
                                               const settings& chosen);
    ~audio_encoder();
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    sample_type type() const { return type_; }
    // Encodes count sample frames of type() after those before; false with the reason recorded.
    bool encode(const void* samples, int count, const packet_writer& write);
    bool finish(const packet_writer& write);
    AVStream* stream() const { return stream_; }

private:
    audio_encoder() = default;
    bool drain_fifo(bool all, const packet_writer& write);
    bool send(AVFrame* frame, const packet_writer& write);

    codec_context codec_;
    AVStream* stream_ = nullptr;
    int rate_ = 0, channels_ = 0;
    sample_type type_ = sample_type::pcm16;
    swr_handle resampler_;
    AVAudioFifo* fifo_ = nullptr;
    std::int64_t sent_ = 0;
    frame_handle frame_;
    packet_handle packet_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
