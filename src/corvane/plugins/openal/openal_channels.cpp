#include "corvane/plugins/openal/openal_channels.hpp"

#include <AL/alext.h>

namespace vesk {
namespace corvane {
namespace cv {

multichannel_formats multichannel_formats::of_current_context() {
    multichannel_formats formats;
    if (alIsExtensionPresent("AL_EXT_MCFORMATS") != AL_TRUE) return formats;
    formats.quad = AL_FORMAT_QUAD16;
    formats.surround51 = AL_FORMAT_51CHN16;
    formats.surround61 = AL_FORMAT_61CHN16;
    formats.surround71 = AL_FORMAT_71CHN16;
    return formats;
}

channel_route route_for(int channels, const multichannel_formats& formats) {
    ALenum native = 0;
    switch (channels) {
        case 1: return {AL_FORMAT_MONO16, false};
        case 2: return {AL_FORMAT_STEREO16, false};
        case 4: native = formats.quad; break;
        case 6: native = formats.surround51; break;
        case 7: native = formats.surround61; break;
        case 8: native = formats.surround71; break;
        default: break;
    }
    if (channels < 1) return {};
    if (native != 0) return {native, false};
    return {AL_FORMAT_STEREO16, true};
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
