#pragma once
/// @file
/// The sample a store is made with, when what it will be given is known: a
/// movie store opens its streams from the sample, so a first frame that
/// carries only a picture would shut out the sound that comes later.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/input_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

/// The first frame of a copy from the input, with what it lacks of the
/// input's streams added: a black picture of the input's size where the
/// input has video, an empty 16-bit block of its rate and channels (its
/// "audio.sample_rate" and "audio.channels" properties) where it has sound.
/// Where the input has video at a known rate the sample lasts one frame at
/// that rate, since a store takes its rate from the sample's duration: not
/// the first frame's own length, which a container rounds (Matroska's whole
/// milliseconds) or a cut shortens; the frames pushed keep their own times.
/// The frame itself when it lacks nothing and has that length already. For
/// create_store only; the frames pushed are the input's own.
CORVANE_CV_EXPORT frame_ptr store_sample(const frame_ptr& first, const input_type& input);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
