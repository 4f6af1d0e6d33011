#pragma once
// A stream's decoder, opened with libavcodec's own threads.
#include "ffmpeg_handles.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// The decoder for the stream, fed in its time base, with `threads` frame or
// slice threads of libavcodec's own (0: as many as it likes); empty with
// the reason recorded when there is no decoder or it does not open.
codec_context open_decoder(const AVStream& stream, int threads);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
