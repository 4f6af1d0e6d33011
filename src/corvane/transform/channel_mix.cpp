/*
 * Mixes interleaved 16-bit sound from one channel count to another by way of a left and right
 * pair. stereo_of reduces each input frame to that pair in float, and mix_channels writes the pair
 * out as mono, stereo or the front of a wider layout. Rounding and clamping wait until the output
 * sample, so a sum may pass the 16-bit range on the way.
 */
#include "corvane/transform/channel_mix.hpp"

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

// Counts of 1 and 2 are handled before this is called, so the default serves 8 and more.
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

// Clamped before the cast, which could not hold a larger value: 30000 + 0.7071 x 10000 = 37071
// becomes 32767.
std::int16_t saturated(float value) {
    return static_cast<std::int16_t>(std::lrintf(std::min(32767.0f, std::max(-32768.0f, value))));
}

void stereo_of(const std::int16_t* in, int channels, float& left, float& right) {
    if (channels == 1) {
        left = right = in[0];
        return;
    }
    if (channels == 2) {
        left = in[0];
        right = in[1];
        return;
    }
    const weights* layout = layout_of(channels);
    // The layout tables end at eight entries; the second loop takes the channels after them.
    const int named = std::min(channels, 8);
    left = right = 0;
    for (int c = 0; c < named; ++c) {
        left += layout[c].left * in[c];
        right += layout[c].right * in[c];
    }
    for (int c = named; c < channels; ++c) {
        left += further.left * in[c];
        right += further.right * in[c];
    }
}

}  // namespace

bool can_mix(int from, int to) {
    if (from < 1 || to < 1 || from > 64 || to > 64) return false;
    // Equal counts are copied as they are, so 6 to 6 passes while 6 to 8 does not.
    return from == to || to <= 2 || from <= 2;
}

void mix_channels(const std::int16_t* in, int from, int samples, std::int16_t* out, int to) {
    if (!can_mix(from, to)) return;
    if (from == to) {
        std::copy(in, in + static_cast<std::ptrdiff_t>(samples) * from, out);
        return;
    }
    for (int i = 0; i < samples; ++i, in += from, out += to) {
        float left, right;
        stereo_of(in, from, left, right);
        if (to == 1) {
            // The unclamped pair is averaged: 37071 and 7071 give 22071, where clamping first
            // would give 19919.
            out[0] = saturated((left + right) * 0.5f);
            continue;
        }
        out[0] = saturated(left);
        out[1] = saturated(right);
        // Nothing is filled when to is 2.
        std::fill(out + 2, out + to, std::int16_t{0});
    }
}

void downmix_to_stereo(const std::int16_t* in, int channels, int samples, std::int16_t* out) {
    mix_channels(in, channels, samples, out, 2);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
