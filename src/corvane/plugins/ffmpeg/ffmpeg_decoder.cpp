/*
 * Builds a libavcodec context from a stream's codec parameters and opens it; each failure records
 * a refusal and gives an empty handle.
 */
#include "ffmpeg_decoder.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_log.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

codec_context open_decoder(const AVStream& stream, int threads) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        brevane::set_refusal(std::string("no decoder for ") + av_get_media_type_string(parameters.codec_type) +
                             " codec " + avcodec_get_name(parameters.codec_id));
        return {};
    }
    codec_context decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        brevane::set_refusal("out of memory for a decoder");
        return {};
    }
    int error = avcodec_parameters_to_context(decoder.get(), &parameters);
    // The time base and the thread settings must be in place before avcodec_open2, which starts
    // the threads from them.
    decoder->pkt_timebase = stream.time_base;
    decoder->thread_count = threads;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // A failed parameter copy skips the open and shares the report below, so error holds whichever
    // step failed first.
    if (error >= 0) error = avcodec_open2(decoder.get(), codec, nullptr);
    if (error < 0) {
        refuse_ffmpeg(std::string("cannot open the ") + codec->name + " decoder", error);
        return {};
    }
    return decoder;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
