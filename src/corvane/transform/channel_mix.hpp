#pragma once
/// @file
/// The one table by which sound changes its channel count (the transform
/// stage and the OpenAL store's downmix both mix through it). Channels are
/// in the orders WAV, libsndfile and FFmpeg deliver:
///   3  FL FR FC                 FL, FR as they are; FC x 0.7071 to both
///   4  FL FR BL BR              the backs x 0.7071 to their own side
///   5  FL FR FC BL BR           and
///   6  FL FR FC LFE SL SR       ITU-R BS.775: centre and surrounds x 0.7071,
///                               LFE left out, as BS.775 does
///   7  FL FR FC LFE BC SL SR    as 5.1, the back centre x 0.5 to both
///   8  FL FR FC LFE BL BR SL SR as 5.1, backs and sides each x 0.7071
///   9 and more                  as 7.1 for the first eight; each further channel x 0.5 to both
/// That is the mix to stereo. To mono: the stereo mix, left and right x 0.5.
/// From mono: the one channel to FL and FR. From mono or stereo to more
/// channels: FL and FR, the others silent. Other pairs of counts are not
/// mixed (can_mix is false). Sums are rounded to the nearest and saturate at
/// the 16-bit limits.
#include "corvane/transform/export.hpp"

#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

/// Whether the table mixes from channels to channels (both 1 .. 64).
CORVANE_TRANSFORM_EXPORT bool can_mix(int from, int to);

/// Writes samples frames of to channels from interleaved frames of from
/// channels; in and out do not overlap. Nothing is written unless can_mix.
CORVANE_TRANSFORM_EXPORT void mix_channels(const std::int16_t* in, int from, int samples, std::int16_t* out, int to);

/// The mix to stereo, for 3 and more channels.
CORVANE_TRANSFORM_EXPORT void downmix_to_stereo(const std::int16_t* in, int channels, int samples, std::int16_t* out);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
