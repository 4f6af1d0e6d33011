#pragma once
// Decoders that work on independent stretches of one video stream at once,
// for batches of frames: each decoder has a demuxer, a libavcodec context and
// a picture converter of its own, and a thread of ours while a batch runs.
// A stretch is the frames of a batch that decode from one seek point, so a
// decoder reaches each of its frames exactly as the input's own decoder
// would: the pictures are the same bytes whatever the number of decoders.
//
// The decoders are opened at the first batch that asks for them and kept
// for the next; the threads are started for each batch and joined before it
// returns, so none is left running.
#include "ffmpeg_packets.hpp"
#include "ffmpeg_picture.hpp"
#include "ffmpeg_video.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class decoder_pool {
public:
    // Takes a picture of the batch: false stops the batch.
    using picture_sink = std::function<bool(int frame, const tessane::ts::picture_ptr& picture)>;

    // Decoders for stream `stream` of the file, with the frame table of
    // `model` (which outlives the pool), each with `threads` libavcodec
    // threads and pictures of format `pixel`.
    decoder_pool(ffmpeg_location where, int stream, const video_track& model, int threads, std::string pixel,
                 int width = 0, int height = 0);
    ~decoder_pool();
    // Its decoders turn pictures so (picture_converter::orient).
    void orient(const picture_orientation& orientation) { orientation_ = orientation; }

    // The pictures of `frames` (increasing), whose stretches begin at the
    // indices into frames that `stretches` lists (increasing, from 0), made
    // on up to `decoders` decoders at once and handed to sink on the calling
    // thread in increasing frame order. Decoders run at most a few stretches
    // ahead of the one sink is given, so pictures waiting are bounded by the
    // decoders, not the batch. False with the reason recorded.
    bool run(const std::vector<int>& frames, const std::vector<std::size_t>& stretches, int decoders,
             const picture_sink& sink);

private:
    struct decoder;
    bool open_decoders(int count);

    ffmpeg_location where_;
    int stream_;
    const video_track& model_;
    int threads_;
    std::string pixel_;
    int width_ = 0, height_ = 0;  // of the pictures made, 0: the frames' own
    picture_orientation orientation_;
    std::vector<std::unique_ptr<decoder>> decoders_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
