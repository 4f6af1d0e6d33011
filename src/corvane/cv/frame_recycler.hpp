#pragma once
/// @file
/// Frames, and the audio blocks they carry, made again from the ones an
/// input handed out before once every caller has let them go. An input that
/// makes many small frames (a sound file at a high frame rate) then takes no
/// memory and builds no object for each frame: the frame, its block, the
/// block's format and its sample bytes are used again as they are.
///
/// A frame is taken again only while nothing but the recycler holds it, and
/// its block only while nothing but that frame does, so no caller ever sees a
/// frame or a block change under it. Used by one thread at a time, as the
/// input that owns it; frames may be let go on any thread.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/sample_type.hpp"

#include <array>
#include <cstddef>

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_CV_EXPORT frame_recycler {
public:
    /// A frame nobody else holds, every field as a new frame has it but its
    /// audio, which block() may take again: one let go since, or a new one.
    frame_ptr frame();
    /// For a frame from frame(): the block it carried when nobody else holds
    /// it and it has this shape (its bytes as the last reader left them),
    /// else a new block from make_block. The frame's audio is not changed.
    audio_ptr block(const frame_ptr& frame, sample_type type, int frequency, int channels, int samples,
                    int significant_bits);

private:
    struct shape {
        sample_type type = sample_type::pcm16;
        int frequency = 0, channels = 0, samples = 0, significant_bits = 0;
        bool operator==(const shape& other) const {
            return type == other.type && frequency == other.frequency && channels == other.channels &&
                   samples == other.samples && significant_bits == other.significant_bits;
        }
    };
    struct kept_frame {
        frame_ptr frame;
        const audio_block* block = nullptr;  // the block made for it, to know it again
        shape made;
    };
    kept_frame* entry_of(const frame_ptr& frame);

    // A consumer that queues frames (a playback store) holds a few at a time;
    // past that many the frames are made anew.
    std::array<kept_frame, 8> kept_;
    std::size_t next_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
