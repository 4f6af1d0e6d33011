#pragma once
// How a block of any channel count reaches OpenAL. Mono and stereo go as
// they are; quad, 5.1, 6.1 and 7.1 go as OpenAL Soft's multichannel formats
// (AL_EXT_MCFORMATS), whose channel orders are the ones WAV, libsndfile and
// FFmpeg deliver:
//   quad  FL FR BL BR              5.1  FL FR FC LFE SL SR
//   6.1   FL FR FC LFE BC SL SR    7.1  FL FR FC LFE BL BR SL SR
// Every other count, and all of these where the extension is missing, is
// mixed down to stereo first (downmix_to_stereo). Float sound goes as float
// where the context has AL_EXT_FLOAT32 (and the float multichannel formats
// with AL_EXT_MCFORMATS), else as 16 bits.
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
};

// The route for a block of this many channels, of 16-bit or (floats, where
// the context has them) float samples; format 0 for none (channels < 1).
channel_route route_for(int channels, const multichannel_formats& formats, bool floats = false);

// Writes samples stereo frames to out from interleaved frames of channels
// channels, saturating at the 16-bit limits. The left and right weights:
//   3  FL FR FC:                FL, FR as they are; FC x 0.7071 to both
//   4  FL FR BL BR:             the backs x 0.7071 to their own side
//   5  FL FR FC BL BR           and
//   6  FL FR FC LFE SL SR       ITU-R BS.775: centre and surrounds x 0.7071,
//                               LFE left out, as BS.775 does
//   7  FL FR FC LFE BC SL SR:   as 5.1, the back centre x 0.5 to both
//   8  FL FR FC LFE BL BR SL SR: as 5.1, backs and sides each x 0.7071
//   9 and more: as 7.1 for the first eight; each further channel x 0.5 to both
void downmix_to_stereo(const std::int16_t* in, int channels, int samples, std::int16_t* out);
// The same weights for floats, which are not limited.
void downmix_to_stereo(const float* in, int channels, int samples, float* out);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
