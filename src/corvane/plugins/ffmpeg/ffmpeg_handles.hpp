/*
 * Pairs a stateless deleter with std::unique_ptr for each FFmpeg type, so an early return releases
 * what was already acquired and a move passes ownership on. An empty handle never reaches its
 * deleter.
 */
#pragma once
// Owning pointers for FFmpeg's objects, each freed by the library's own call.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace vesk {
namespace corvane {
namespace cv {
namespace detail {

struct input_context_free {
    // Closes the opened input as well as freeing the context, so this handle suits only demuxing
    // contexts. The call nulls the pointer it is given, here just the parameter's copy.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct codec_context_free {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct packet_free {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct frame_free {
    // Drops the frame's references to its buffers first; data shared with another frame lives on.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct sws_free {
    // Takes the pointer itself, where the calls above take its address.
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct swr_free_context {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace detail

using input_context = std::unique_ptr<AVFormatContext, detail::input_context_free>;
using codec_context = std::unique_ptr<AVCodecContext, detail::codec_context_free>;
using packet_handle = std::unique_ptr<AVPacket, detail::packet_free>;
using frame_handle = std::unique_ptr<AVFrame, detail::frame_free>;
using sws_handle = std::unique_ptr<SwsContext, detail::sws_free>;
using swr_handle = std::unique_ptr<SwrContext, detail::swr_free_context>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
