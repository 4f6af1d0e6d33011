#pragma once
// How a block of any channel count reaches OpenAL. Mono and stereo go as
// they are; quad, 5.1, 6.1 and 7.1 go as OpenAL Soft's multichannel formats
// (AL_EXT_MCFORMATS), whose channel orders are the ones WAV, libsndfile and
// FFmpeg deliver:
//   quad  FL FR BL BR              5.1  FL FR FC LFE SL SR
//   6.1   FL FR FC LFE BC SL SR    7.1  FL FR FC LFE BL BR SL SR
// Every other count, and all of these where the extension is missing, is
// mixed down to stereo first (downmix_to_stereo, channel_mix.hpp).
#include <AL/al.h>

#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

// The multichannel formats of the current context, 0 where it lacks them.
struct multichannel_formats {
    ALenum quad = 0, surround51 = 0, surround61 = 0, surround71 = 0;

    // Asks the current context.
    static multichannel_formats of_current_context();
};

struct channel_route {
    ALenum format = 0;     // what the buffer is filled with
    bool downmix = false;  // through downmix_to_stereo first
};

// The route for a block of this many channels; format 0 for none (channels < 1).
channel_route route_for(int channels, const multichannel_formats& formats);

// The mix to stereo is the transform library's (corvane/transform/channel_mix.hpp),
// the one table for changing channel counts.


}  // namespace cv
}  // namespace corvane
}  // namespace vesk
