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
    // The same for float samples, 0 without AL_EXT_FLOAT32.
    ALenum mono_float = 0, stereo_float = 0, quad_float = 0, surround51_float = 0, surround61_float = 0,
           surround71_float = 0;

    // Asks the current context.
    static multichannel_formats of_current_context();
};

struct channel_route {
    ALenum format = 0;     // what the buffer is filled with
    bool downmix = false;  // through downmix_to_stereo first
    bool floats = false;   // the buffer holds floats
};

// The route for a block of this many channels, of float samples where floats
// is asked and the context plays floats in that layout, else of 16-bit ones;
// format 0 for none (channels < 1). A mix to stereo is always of 16 bits.
channel_route route_for(int channels, const multichannel_formats& formats, bool floats = false);

// The mix to stereo is the transform library's (corvane/transform/channel_mix.hpp),
// the one table for changing channel counts.

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
