/*
 * Finds which sample formats the current OpenAL context offers and picks one for a block's channel
 * count. A format the context lacks stays 0, and route_for reads that 0 as the cue to fall back,
 * first from float to 16-bit samples, then to a stereo mix. The lookup needs a current context;
 * route_for works from its result alone.
 */
#include "corvane/plugins/openal/openal_channels.hpp"

#include <AL/alext.h>

namespace vesk {
namespace corvane {
namespace cv {

multichannel_formats multichannel_formats::of_current_context() {
    multichannel_formats formats;
    const bool floats = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
    if (floats) {
        formats.mono_float = AL_FORMAT_MONO_FLOAT32;
        formats.stereo_float = AL_FORMAT_STEREO_FLOAT32;
    }
    if (alIsExtensionPresent("AL_EXT_MCFORMATS") != AL_TRUE) return formats;
    formats.quad = AL_FORMAT_QUAD16;
    formats.surround51 = AL_FORMAT_51CHN16;
    formats.surround61 = AL_FORMAT_61CHN16;
    formats.surround71 = AL_FORMAT_71CHN16;
    // Multichannel float needs both extensions: with AL_EXT_MCFORMATS alone, six float channels go
    // out as 16-bit 5.1.
    if (floats) {
        formats.quad_float = AL_FORMAT_QUAD32;
        formats.surround51_float = AL_FORMAT_51CHN32;
        formats.surround61_float = AL_FORMAT_61CHN32;
        formats.surround71_float = AL_FORMAT_71CHN32;
    }
    return formats;
}

channel_route route_for(int channels, const multichannel_formats& formats, bool floats) {
    if (channels < 1) return {};
    ALenum native = 0;
    if (floats) {
        switch (channels) {
            case 1: native = formats.mono_float; break;
            case 2: native = formats.stereo_float; break;
            case 4: native = formats.quad_float; break;
            case 6: native = formats.surround51_float; break;
            case 7: native = formats.surround61_float; break;
            case 8: native = formats.surround71_float; break;
            default: break;
        }
        // A 0 falls through to the 16-bit choice below, where floats stays false and tells the
        // caller to convert.
        if (native != 0) return {native, false, true};
    }
    switch (channels) {
        case 1: return {AL_FORMAT_MONO16, false};
        case 2: return {AL_FORMAT_STEREO16, false};
        case 4: native = formats.quad; break;
        case 6: native = formats.surround51; break;
        case 7: native = formats.surround61; break;
        case 8: native = formats.surround71; break;
        default: break;
    }
    if (native != 0) return {native, false};
    // Five channels end here, as do six when surround51 is 0.
    return {AL_FORMAT_STEREO16, true};
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
