/*
 * Encodes pictures and sound through libavcodec and passes the packets on to a writer. Each
 * encoder's open sets up the codec context, opens the codec and only then adds a stream to the
 * muxer, which owns that stream and so must outlive the encoder's use of it. A picture is
 * converted into one reusable frame and sent. Sound goes through a resampler into a FIFO, from
 * which frames of the size the codec wants are cut. Both send a frame and then drain all packets
 * ready at that point. finish must come last, since it puts the codec into its flushing state.
 */
#include "ffmpeg_encoders.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_log.hpp"
#include "ffmpeg_picture.hpp"
#include "tessane/convert.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

namespace ts = tessane::ts;

// AV_PIX_FMT_NONE means no matching layout: eight_bit then converts the picture, and
// video_encoder::open plans for RGB24.
AVPixelFormat format_of(const ts::picture& picture) { return same_layout_format(picture.format->pixel_format); }

// Our 8-bit formats go to libswscale as they are; float pictures first
// become r8g8b8 (clamped and rounded).
ts::picture_ptr eight_bit(const ts::picture_ptr& picture) {
    if (format_of(*picture) != AV_PIX_FMT_NONE) return picture;
    return ts::convert(picture, L"r8g8b8", 0);
}

// Repeats the last written column and row of each plane into the padding.
void repeat_edges(AVFrame& frame, const AVPixFmtDescriptor& descriptor, int width, int height) {
    // For a 5x3 picture in a 6x4 frame of 4:2:0, luma column 5 is copied from column 4 and row 3
    // from row 2. The chroma planes already measure 3x2 both ways, because their sizes round up,
    // so nothing is added there.
    for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
        const bool chroma = (plane == 1 || plane == 2) && !(descriptor.flags & AV_PIX_FMT_FLAG_RGB);
        const int shift_x = chroma ? descriptor.log2_chroma_w : 0, shift_y = chroma ? descriptor.log2_chroma_h : 0;
        const int written_w = AV_CEIL_RSHIFT(width, shift_x), written_h = AV_CEIL_RSHIFT(height, shift_y);
        const int full_w = AV_CEIL_RSHIFT(frame.width, shift_x), full_h = AV_CEIL_RSHIFT(frame.height, shift_y);
        // The step is the distance in bytes between neighbouring samples: 1 for a plane of 8-bit
        // luma, 2 for the interleaved chroma of NV12. It stays 0 for a plane no component lives
        // in, which is skipped.
        int step = 0;
        for (int c = 0; c < descriptor.nb_components; ++c)
            if (descriptor.comp[c].plane == plane) step = std::max(step, descriptor.comp[c].step);
        if (step == 0) continue;
        for (int y = 0; y < written_h; ++y) {
            std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
            for (int x = written_w; x < full_w; ++x) std::memcpy(row + x * step, row + (written_w - 1) * step, static_cast<std::size_t>(step));
        }
        // Rows come after columns, so the row copied from is already widened and the corner is
        // filled too.
        for (int y = written_h; y < full_h; ++y)
            std::memcpy(frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane],
                        frame.data[plane] + static_cast<std::ptrdiff_t>(written_h - 1) * frame.linesize[plane],
                        static_cast<std::size_t>(full_w * step));
    }
}

// Takes packets until the codec wants more input (EAGAIN) or has been flushed to its end (EOF);
// both are normal ends. One picture may yield no packet at all, or several may come out at the
// flush.
bool drain(AVCodecContext& codec, AVPacket& packet, AVStream& stream, const packet_writer& write) {
    for (;;) {
        const int error = avcodec_receive_packet(&codec, &packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
        if (error < 0) return refuse_ffmpeg(std::string("the ") + codec.codec->name + " encoder failed", error);
        // The muxer may replace a stream's time base when it writes its header, so the stream's
        // present one is read for each packet. From 1/25 to 1/12800, time 3 becomes 1536.
        av_packet_rescale_ts(&packet, codec.time_base, stream.time_base);
        packet.stream_index = stream.index;
        const bool written = write(packet, stream);
        // The packet is released before the result is looked at, so a failed write leaves no data
        // behind in the shared packet.
        av_packet_unref(&packet);
        if (!written) return false;
    }
}

// A preset libx264 does not know makes x264 itself print to standard error
// before libavcodec can route its words, so the names are checked first.
bool known_preset(const AVCodec& encoder, AVDictionary* options) {
    const std::string name = encoder.name;
    const AVDictionaryEntry* preset = av_dict_get(options, "preset", nullptr, 0);
    // Without a preset, or with another encoder, there is nothing to check here; av_dict_get also
    // accepts an empty dictionary.
    if (!preset || (name != "libx264" && name != "libx264rgb")) return true;
    for (const char* known : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"})
        if (std::string(preset->value) == known) return true;
    return brevane::refuse(std::string("cannot open the ") + encoder.name + " encoder: no preset '" + preset->value +
                           "' (ultrafast ... veryslow, placebo)");
}

AVSampleFormat packed_format(sample_type type) {
    return type == sample_type::pcm32 ? AV_SAMPLE_FMT_S32 : type == sample_type::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
}

// The codec's format for blocks of the type: the type's own, packed or
// planar; else for deeper blocks the deepest the codec has; else its first.
AVSampleFormat codec_format(const AVCodec& codec, sample_type type) {
    // A codec that lists no formats gives nothing to choose from, so the block's own packed format
    // is tried and avcodec_open2 decides.
    if (!codec.sample_fmts) return packed_format(type);
    std::vector<AVSampleFormat> wanted = {packed_format(type)};
    if (type != sample_type::pcm16) wanted.push_back(av_get_planar_sample_fmt(packed_format(type)));
    if (type == sample_type::pcm32)
        wanted.insert(wanted.end(), {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP});
    if (type == sample_type::float32)
        wanted.insert(wanted.end(), {AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P});
    // The order of wanted decides, not the codec's own order. A float32 block for a codec with
    // only s16 and s32 passes over flt, fltp, dbl and dblp and gets s32; a pcm32 block for one
    // with only fltp gets fltp.
    for (const AVSampleFormat format : wanted)
        for (const AVSampleFormat* listed = codec.sample_fmts; *listed != AV_SAMPLE_FMT_NONE; ++listed)
            if (*listed == format) return format;
    return codec.sample_fmts[0];
}

// The pointers may be set even when this fails; they belong to the encoder being opened, which the
// caller then drops.
bool allocate(const AVCodec* encoder, codec_context& codec, frame_handle& frame, packet_handle& packet) {
    codec.reset(avcodec_alloc_context3(encoder));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    return (codec && frame && packet) || brevane::refuse("out of memory for an encoder");
}

bool open_codec(AVCodecContext& codec, const AVCodec& encoder, AVDictionary** options) {
    clear_ffmpeg_log();
    if (!known_preset(encoder, options ? *options : nullptr)) return false;
    // avcodec_open2 removes the options it used from the dictionary, so what remains in the
    // caller's afterwards is what the codec did not know.
    const int error = avcodec_open2(&codec, &encoder, options);
    return error >= 0 || refuse_ffmpeg(std::string("cannot open the ") + encoder.name + " encoder", error);
}

// The format the encoder lists that loses least of source, among those
// libswscale can write; source itself for an encoder that lists none.
AVPixelFormat closest_format(const AVCodec& encoder, AVPixelFormat source) {
    if (!encoder.pix_fmts) return source;
    std::vector<AVPixelFormat> writable;
    for (const AVPixelFormat* listed = encoder.pix_fmts; *listed != AV_PIX_FMT_NONE; ++listed)
        if (sws_isSupportedOutput(*listed)) writable.push_back(*listed);
    // With nothing writable the codec's first format is still returned, and encode then refuses
    // when no scaler can be made for it.
    if (writable.empty()) return encoder.pix_fmts[0];
    // The libavcodec call below reads the list up to this end mark.
    writable.push_back(AV_PIX_FMT_NONE);
    // Losing alpha counts against a format only for BGRA sources; for others the alpha argument is
    // false, so a format without alpha is no worse.
    return avcodec_find_best_pix_fmt_of_list(writable.data(), source, source == AV_PIX_FMT_BGRA, nullptr);
}

}  // namespace

std::unique_ptr<video_encoder> video_encoder::open(AVFormatContext& muxer, const ts::picture& sample, int sar_numerator,
                                                   int sar_denominator, const settings& chosen) {
    std::unique_ptr<video_encoder> encoder(new video_encoder);
    // This must agree with eight_bit, which turns pictures without a matching layout into r8g8b8,
    // so that the target is chosen for what encode will really convert.
    const AVPixelFormat source = format_of(sample) == AV_PIX_FMT_NONE ? AV_PIX_FMT_RGB24 : format_of(sample);
    AVPixelFormat target = chosen.pixel_format;
    if (target == AV_PIX_FMT_NONE) target = closest_format(*chosen.codec, source);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(target);
    if (!descriptor || sample.width() < 1 || sample.height() < 1) {
        brevane::set_refusal("no pixel format for the " + std::string(chosen.codec->name) + " encoder");
        return {};
    }
    if (!allocate(chosen.codec, encoder->codec_, encoder->frame_, encoder->packet_)) return {};
    AVCodecContext& codec = *encoder->codec_;
    encoder->width_ = sample.width();
    encoder->height_ = sample.height();
    // The codec's size is rounded up to whole chroma samples: with 4:2:0 both alignments are 2, so
    // 641x480 becomes 642x480. With 4:4:4 or RGB they are 1 and the size stays.
    const int align_x = 1 << descriptor->log2_chroma_w, align_y = 1 << descriptor->log2_chroma_h;
    codec.width = (sample.width() + align_x - 1) / align_x * align_x;
    codec.height = (sample.height() + align_y - 1) / align_y * align_y;
    codec.pix_fmt = target;
    // Without a time base of its own, one tick is one frame: a rate of 30000/1001 gives
    // 1001/30000.
    codec.time_base = chosen.time_base.num > 0 ? chosen.time_base : av_inv_q(chosen.rate);
    codec.framerate = chosen.rate;
    codec.sample_aspect_ratio = AVRational{sar_numerator > 0 ? sar_numerator : 1, sar_denominator > 0 ? sar_denominator : 1};
    codec.thread_count = chosen.threads;
    if (chosen.bit_rate > 0) codec.bit_rate = chosen.bit_rate;
    // RGB has no YUV matrix, and grey formats have fewer than three components, so neither is
    // tagged. The tags have to be set before the open for the codec to write them into its
    // headers.
    if (!(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3) {
        codec.colorspace = AVCOL_SPC_SMPTE170M;
        codec.color_range = AVCOL_RANGE_MPEG;
    }
    // Containers such as MP4 keep the codec's headers once in the stream's description instead of
    // in the packets.
    if (chosen.global_header) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!open_codec(codec, *chosen.codec, chosen.options)) return {};
    // Added after the codec has opened, so a codec that refuses leaves no stream in the muxer. The
    // parameters are copied after it too, since the open is what creates the codec's extradata.
    encoder->stream_ = avformat_new_stream(&muxer, nullptr);
    if (!encoder->stream_ || avcodec_parameters_from_context(encoder->stream_->codecpar, &codec) < 0) {
        brevane::set_refusal("cannot add a video stream");
        return {};
    }
    encoder->stream_->time_base = codec.time_base;
    encoder->stream_->avg_frame_rate = chosen.rate;
    encoder->stream_->r_frame_rate = chosen.rate;
    encoder->stream_->sample_aspect_ratio = codec.sample_aspect_ratio;
    AVFrame& frame = *encoder->frame_;
    frame.format = target;
    // The frame has the padded size, while width_ and height_ keep the picture's own; encode
    // compares the two to know whether edges need filling.
    frame.width = codec.width;
    frame.height = codec.height;
    const int error = av_frame_get_buffer(&frame, 0);
    if (error < 0) {
        refuse_ffmpeg("no memory for a picture to encode", error);
        return {};
    }
    return encoder;
}

bool video_encoder::encode(const ts::picture_ptr& given, std::int64_t pts, const packet_writer& write) {
    const ts::picture_ptr picture = given ? eight_bit(given) : ts::picture_ptr();
    if (!picture || !picture->data()) return brevane::refuse("the picture has no pixels");
    // The scaler and the frame are made for one size, so a picture of another size is refused, not
    // scaled.
    if (picture->width() != width_ || picture->height() != height_)
        return brevane::refuse("a " + std::to_string(picture->width()) + "x" + std::to_string(picture->height()) +
                               " picture in a " + std::to_string(width_) + "x" + std::to_string(height_) + " stream");
    const AVPixelFormat source = format_of(*picture);
    // The scaler is kept from picture to picture and made again only when the source layout
    // changes, as when r8g8b8 pictures are followed by BGRA ones.
    if (!scaler_ || scaler_source_ != source) {
        scaler_.reset(sws_getContext(width_, height_, source, width_, height_, codec_->pix_fmt, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr));
        scaler_source_ = source;
        if (!scaler_) return brevane::refuse(std::string("cannot convert pictures to ") + av_get_pix_fmt_name(codec_->pix_fmt));
    }
    // The codec may still hold a reference to the last picture's buffer, for lookahead or its
    // threads. This gives the frame a buffer of its own in that case; writing without it would
    // alter pictures not yet encoded.
    const int error = av_frame_make_writable(frame_.get());
    if (error < 0) return refuse_ffmpeg("no memory for a picture to encode", error);
    const std::uint8_t* planes[4] = {picture->data(), nullptr, nullptr, nullptr};
    const int pitches[4] = {picture->pitch(), 0, 0, 0};
    // Source and target sizes are equal, so only the format changes, and just the picture's own
    // area is written; the padding still holds old pixels until repeat_edges fills it.
    sws_scale(scaler_.get(), planes, pitches, 0, height_, frame_->data, frame_->linesize);
    if (frame_->width != width_ || frame_->height != height_)
        repeat_edges(*frame_, *av_pix_fmt_desc_get(codec_->pix_fmt), width_, height_);
    frame_->pts = pts;
    return send(frame_.get(), write);
}

bool video_encoder::send(AVFrame* frame, const packet_writer& write) {
    // A null frame starts the flush. Once flushed the codec answers AVERROR_EOF, which is let
    // through, so a second finish returns true and writes nothing.
    const int error = avcodec_send_frame(codec_.get(), frame);
    if (error < 0 && error != AVERROR_EOF) return refuse_ffmpeg(std::string("the ") + codec_->codec->name + " encoder refused a picture", error);
    return drain(*codec_, *packet_, *stream_, write);
}

bool video_encoder::finish(const packet_writer& write) { return send(nullptr, write); }

std::unique_ptr<audio_encoder> audio_encoder::open(AVFormatContext& muxer, int rate, int channels, sample_type type,
                                                   int bits, const settings& chosen) {
    std::unique_ptr<audio_encoder> encoder(new audio_encoder);
    if (!allocate(chosen.codec, encoder->codec_, encoder->frame_, encoder->packet_)) return {};
    AVCodecContext& codec = *encoder->codec_;
    codec.sample_fmt = codec_format(*chosen.codec, type);
    // Only a codec fed 32-bit integers can be told of a smaller depth: a 24-bit block then is
    // stored as 24 bits. Blocks of 16 bits or fewer leave the field unset.
    if (av_get_packed_sample_fmt(codec.sample_fmt) == AV_SAMPLE_FMT_S32 && type == sample_type::pcm32 && bits > 16)
        codec.bits_per_raw_sample = bits;
    // The block's rate when the codec takes it, else the lowest it takes above it.
    codec.sample_rate = rate;
    if (const int* rates = chosen.codec->supported_samplerates) {
        bool taken = false;
        int above = 0, highest = 0;
        // The list ends with 0. For a codec that takes 48000, 24000, 16000, 12000 and 8000, a
        // block at 44100 gets 48000 and one at 22050 gets 24000; 96000 has nothing above it and
        // falls back to the highest, 48000.
        for (const int* listed = rates; *listed; ++listed) {
            taken = taken || *listed == rate;
            if (*listed > rate && (above == 0 || *listed < above)) above = *listed;
            highest = std::max(highest, *listed);
        }
        codec.sample_rate = taken ? rate : above ? above : highest;
    }
    av_channel_layout_default(&codec.ch_layout, channels);
    // One tick is one sample at the codec's rate, which lets drain_fifo use its count of samples
    // as the time.
    codec.time_base = AVRational{1, codec.sample_rate};
    if (chosen.bit_rate > 0) codec.bit_rate = chosen.bit_rate;
    if (chosen.global_header) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!open_codec(codec, *chosen.codec, chosen.options)) return {};
    encoder->stream_ = avformat_new_stream(&muxer, nullptr);
    if (!encoder->stream_ || avcodec_parameters_from_context(encoder->stream_->codecpar, &codec) < 0) {
        brevane::set_refusal("cannot add an audio stream");
        return {};
    }
    encoder->stream_->time_base = codec.time_base;
    encoder->rate_ = rate;
    encoder->channels_ = channels;
    encoder->type_ = type;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // It converts from the block's packed format and rate to the codec's; the channel layout is
    // the same on both sides, so channels are not mixed.
    SwrContext* resampler = nullptr;
    const bool resampler_made =
        swr_alloc_set_opts2(&resampler, &codec.ch_layout, codec.sample_fmt, codec.sample_rate, &layout,
                            packed_format(type), rate, 0, nullptr) >= 0 && swr_init(resampler) >= 0;
    av_channel_layout_uninit(&layout);
    // The handle takes the resampler before the check below, so one that was allocated but failed
    // to start is still owned.
    encoder->resampler_.reset(resampler);
    // It holds sound already in the codec's format; 4096 is only the starting room, as a write
    // enlarges the FIFO when needed.
    encoder->fifo_ = av_audio_fifo_alloc(codec.sample_fmt, channels, 4096);
    if (!resampler_made || !encoder->fifo_) {
        brevane::set_refusal("cannot convert sound for the " + std::string(chosen.codec->name) + " encoder");
        return {};
    }
    return encoder;
}

audio_encoder::~audio_encoder() {
    // The FIFO is a plain pointer, and still null when open gave up before making it.
    if (fifo_) av_audio_fifo_free(fifo_);
}

bool audio_encoder::encode(const void* samples, int count, const packet_writer& write) {
    // An upper bound that includes sound the resampler has held back, so it can be above 0 even
    // for a count of 0.
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room < 0) return brevane::refuse("cannot convert the sound");
    if (room > 0) {
        std::uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, channels_, room, codec_->sample_fmt, 0) < 0)
            return brevane::refuse("no memory for sound to encode");
        const std::uint8_t* in[1] = {static_cast<const std::uint8_t*>(samples)};
        // Null input asks the resampler for the sound it still holds, which is how finish empties
        // it. Blocks are packed, so one plane pointer is enough for all channels.
        const int made = swr_convert(resampler_.get(), converted, room, samples ? in : nullptr, count);
        const bool kept = made <= 0 || av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), made) == made;
        // The samples of all planes are one allocation that starts at the first pointer, and the
        // pointer array is a second one.
        av_freep(&converted[0]);
        av_freep(&converted);
        if (!kept) return brevane::refuse("no memory for sound to encode");
    }
    return drain_fifo(false, write);
}

// Sends whole frames and keeps the rest for the next call: with a frame size of 1024 and 2500
// samples waiting, two frames go out and 452 stay. With all set, those 452 go out as the last
// frame.
bool audio_encoder::drain_fifo(bool all, const packet_writer& write) {
    const bool any_size = (codec_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || codec_->frame_size <= 0;
    const int size = any_size ? 4096 : codec_->frame_size;
    while (av_audio_fifo_size(fifo_) >= size || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int count = std::min(size, av_audio_fifo_size(fifo_));
        // A codec that takes no short last frame gets it filled with silence.
        const bool pad = count < size && !any_size && !(codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        AVFrame& frame = *frame_;
        // Dropping the reference and taking a new buffer leaves alone any earlier frame the codec
        // still holds. It also resets the fields, so each is set again.
        av_frame_unref(&frame);
        frame.nb_samples = pad ? size : count;
        frame.format = codec_->sample_fmt;
        frame.sample_rate = codec_->sample_rate;
        if (av_channel_layout_copy(&frame.ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(&frame, 0) < 0)
            return brevane::refuse("no memory for sound to encode");
        // Silence is laid over the full frame first and the sound then read over its start, so
        // just the tail stays silent.
        if (pad) av_samples_set_silence(frame.extended_data, 0, size, channels_, codec_->sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame.extended_data), count);
        frame.pts = sent_;
        // Only real samples are counted, not the filling; that does not shift later times, as a
        // filled frame is the last.
        sent_ += count;
        if (!send(&frame, write)) return false;
    }
    return true;
}

bool audio_encoder::send(AVFrame* frame, const packet_writer& write) {
    const int error = avcodec_send_frame(codec_.get(), frame);
    if (error < 0 && error != AVERROR_EOF) return refuse_ffmpeg(std::string("the ") + codec_->codec->name + " encoder refused sound", error);
    return drain(*codec_, *packet_, *stream_, write);
}

// The order follows the sound: the resampler's remainder goes into the FIFO, the FIFO's into the
// codec, and the null frame then flushes the codec. Flushing the codec earlier would lose what
// still waits before it; a failed step skips the rest.
bool audio_encoder::finish(const packet_writer& write) {
    return encode(nullptr, 0, write) && drain_fifo(true, write) && send(nullptr, write);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
