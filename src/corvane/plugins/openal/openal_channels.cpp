#include "corvane/plugins/openal/openal_channels.hpp"

#include <AL/alext.h>

#include <algorithm>
#include <cmath>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

constexpr float h = 0.70710678f;  // -3 dB

struct weights {
    float left, right;
};

// Per input channel, for the layouts of the table in the header.
constexpr weights layout_3[] = {{1, 0}, {0, 1}, {h, h}};
constexpr weights layout_4[] = {{1, 0}, {0, 1}, {h, 0}, {0, h}};
constexpr weights layout_5[] = {{1, 0}, {0, 1}, {h, h}, {h, 0}, {0, h}};
constexpr weights layout_6[] = {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}};
constexpr weights layout_7[] = {{1, 0}, {0, 1}, {h, h}, {0, 0}, {0.5f, 0.5f}, {h, 0}, {0, h}};
constexpr weights layout_8[] = {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}, {h, 0}, {0, h}};
constexpr weights further = {0.5f, 0.5f};

const weights* layout_of(int channels) {
    switch (channels) {
        case 3: return layout_3;
        case 4: return layout_4;
        case 5: return layout_5;
        case 6: return layout_6;
        case 7: return layout_7;
        default: return layout_8;
    }
}

std::int16_t saturated(float value) {
    return static_cast<std::int16_t>(std::lrintf(std::min(32767.0f, std::max(-32768.0f, value))));
}

float as_is(float value) { return value; }

template <typename Sample, typename Limit>
void downmix(const Sample* in, int channels, int samples, Sample* out, Limit limit) {
    const weights* layout = layout_of(channels);
    const int named = std::min(channels, 8);
    for (int i = 0; i < samples; ++i, in += channels, out += 2) {
        float left = 0, right = 0;
        for (int c = 0; c < named; ++c) {
            left += layout[c].left * in[c];
            right += layout[c].right * in[c];
        }
        for (int c = named; c < channels; ++c) {
            left += further.left * in[c];
            right += further.right * in[c];
        }
        out[0] = limit(left);
        out[1] = limit(right);
    }
}

}  // namespace

multichannel_formats multichannel_formats::of_current_context() {
    multichannel_formats formats;
    const bool floats = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
    if (floats) {
        formats.mono_float = AL_FORMAT_MONO_FLOAT32;
        formats.stereo_float = AL_FORMAT_STEREO_FLOAT32;
    }
    if (alIsExtensionPresent("AL_EXT_MCFORMATS") != AL_TRUE) return formats;
    if (floats) {
        formats.quad_float = AL_FORMAT_QUAD32;
        formats.surround51_float = AL_FORMAT_51CHN32;
        formats.surround61_float = AL_FORMAT_61CHN32;
        formats.surround71_float = AL_FORMAT_71CHN32;
    }
    formats.quad = AL_FORMAT_QUAD16;
    formats.surround51 = AL_FORMAT_51CHN16;
    formats.surround61 = AL_FORMAT_61CHN16;
    formats.surround71 = AL_FORMAT_71CHN16;
    return formats;
}

channel_route route_for(int channels, const multichannel_formats& formats, bool floats) {
    if (floats && formats.stereo_float == 0) floats = false;
    ALenum native = 0;
    switch (channels) {
        case 1: return {floats ? formats.mono_float : AL_FORMAT_MONO16, false};
        case 2: return {floats ? formats.stereo_float : AL_FORMAT_STEREO16, false};
        case 4: native = floats ? formats.quad_float : formats.quad; break;
        case 6: native = floats ? formats.surround51_float : formats.surround51; break;
        case 7: native = floats ? formats.surround61_float : formats.surround61; break;
        case 8: native = floats ? formats.surround71_float : formats.surround71; break;
        default: break;
    }
    if (channels < 1) return {};
    if (native != 0) return {native, false};
    return {floats ? formats.stereo_float : AL_FORMAT_STEREO16, true};
}

void downmix_to_stereo(const std::int16_t* in, int channels, int samples, std::int16_t* out) {
    downmix(in, channels, samples, out, saturated);
}

void downmix_to_stereo(const float* in, int channels, int samples, float* out) { downmix(in, channels, samples, out, as_is); }

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
