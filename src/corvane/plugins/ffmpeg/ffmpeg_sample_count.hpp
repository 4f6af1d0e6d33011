#pragma once
// How many sample frames an audio packet decodes to, told from the packet
// alone without decoding it. Containers whose clock counts samples exactly
// (MP4, Ogg, MP3, WAV) say it in the packet's duration; others (Matroska's
// milliseconds, MPEG-TS's 90 kHz at 44.1 kHz) do not, and then the packet
// itself is read: the Opus TOC byte (RFC 6716, 3.1), the FLAC frame header's
// block size (https://xiph.org/flac/format.html#frame_header), the Vorbis
// mode's block sizes (libavcodec's Vorbis parser), or the codec's fixed frame
// size (AAC, MP3, AC-3, PCM). Only when none of these answers does the
// rounded duration count.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
}

#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

class sample_counter {
public:
    sample_counter(const AVCodecParameters& parameters, AVRational time_base);
    ~sample_counter();
    sample_counter(const sample_counter&) = delete;
    sample_counter& operator=(const sample_counter&) = delete;

    // Sample frames of the stream's next packet before any skipping; 0 when
    // unknown. Packets are counted in the stream's order.
    std::int64_t count(const AVPacket& packet);

private:
    const AVCodecParameters& parameters_;
    AVRational time_base_;
    bool exact_clock_;
    AVVorbisParseContext* vorbis_ = nullptr;
    std::int64_t counted_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
