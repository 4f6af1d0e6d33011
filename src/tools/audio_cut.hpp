#pragma once
// Cuts the audio of a frame at times given in seconds, to the exact sample,
// as `sox trim` does: time t is sample round(t x rate).
#include "corvane/cv/corvane.hpp"

#include <optional>

namespace vesk {
namespace corvane {
namespace tool {

// The frame with its block (of any sample_type) cut to the samples in [from,
// to): the same frame when no cut falls inside its block or its audio is of
// no known layout, empty
// when nothing of its audio is left. The block's first sample is taken to be
// at the frame's pts; the cut frame's pts moves with its first sample.
vesk::corvane::cv::frame_ptr cut_audio(const vesk::corvane::cv::frame_ptr& frame, std::optional<double> from,
                                       std::optional<double> to);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
