#include "ffmpeg_sample_count.hpp"

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Samples at 48 kHz of an Opus packet: frames of the TOC's duration, one, two
// or as many as its second byte says.
std::int64_t opus_samples(const std::uint8_t* data, int size) {
    if (size < 1) return 0;
    const int config = data[0] >> 3;
    int duration = 0;
    if (config < 12) {
        static const int silk[4] = {480, 960, 1920, 2880};
        duration = silk[config & 3];
    } else if (config < 16) {
        duration = (config & 1) ? 960 : 480;
    } else {
        static const int celt[4] = {120, 240, 480, 960};
        duration = celt[config & 3];
    }
    int frames = 1;
    switch (data[0] & 3) {
    case 0: frames = 1; break;
    case 1:
    case 2: frames = 2; break;
    default:
        if (size < 2) return 0;
        frames = data[1] & 0x3f;
    }
    return std::int64_t{frames} * duration;
}

// The block size a FLAC frame header names.
std::int64_t flac_samples(const std::uint8_t* data, int size) {
    if (size < 6 || data[0] != 0xff || (data[1] & 0xfe) != 0xf8) return 0;
    const int code = data[2] >> 4;
    if (code == 1) return 192;
    if (code >= 2 && code <= 5) return std::int64_t{576} << (code - 2);
    if (code >= 8) return std::int64_t{256} << (code - 8);
    if (code != 6 && code != 7) return 0;
    // The coded frame or sample number, one to seven bytes as in UTF-8.
    int length = 1;
    for (std::uint8_t lead = data[4]; lead & 0x80; lead = static_cast<std::uint8_t>(lead << 1)) ++length;
    if (length > 1) --length;
    if (length > 7) return 0;
    const int at = 4 + length;
    if (code == 6) return at < size ? data[at] + 1 : 0;
    return at + 1 < size ? ((data[at] << 8) | data[at + 1]) + 1 : 0;
}

}  // namespace

sample_counter::sample_counter(const AVCodecParameters& parameters, AVRational time_base)
    : parameters_(parameters),
      time_base_(time_base),
      // A tick of a whole fraction of a sample counts samples exactly; a
      // millisecond clock at 44.1 kHz does not.
      exact_clock_(parameters.sample_rate > 0 && time_base.num > 0 &&
                   time_base.den % (std::int64_t{time_base.num} * parameters.sample_rate) == 0) {
    if (parameters.codec_id == AV_CODEC_ID_VORBIS && parameters.extradata)
        vorbis_ = av_vorbis_parse_init(parameters.extradata, parameters.extradata_size);
}

sample_counter::~sample_counter() { av_vorbis_parse_free(&vorbis_); }

std::int64_t sample_counter::count(const AVPacket& packet) {
    const bool first = counted_++ == 0;
    // A Vorbis packet's samples overlap the one before; the first has none to give.
    if (first && parameters_.codec_id == AV_CODEC_ID_VORBIS) {
        if (vorbis_) av_vorbis_parse_frame(vorbis_, packet.data, packet.size);
        return 0;
    }
    const AVRational per_sample{1, parameters_.sample_rate};
    if (exact_clock_ && packet.duration > 0) return av_rescale_q(packet.duration, time_base_, per_sample);
    switch (parameters_.codec_id) {
    case AV_CODEC_ID_OPUS: return opus_samples(packet.data, packet.size);
    case AV_CODEC_ID_FLAC: return flac_samples(packet.data, packet.size);
    case AV_CODEC_ID_VORBIS:
        if (vorbis_) {
            const int samples = av_vorbis_parse_frame(vorbis_, packet.data, packet.size);
            return samples > 0 ? samples : 0;
        }
        break;
    default: {
        const int fixed = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(&parameters_), packet.size);
        if (fixed > 0) return fixed;
    }
    }
    return packet.duration > 0 ? av_rescale_q(packet.duration, time_base_, per_sample) : 0;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
