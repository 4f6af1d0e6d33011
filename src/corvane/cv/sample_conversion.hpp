#pragma once
/// @file
/// Conversion between the sample types of sample_type.hpp: the one place
/// where sound changes its layout, for inputs asked for another type, stores
/// whose files hold another, playback and the caller alike.
///
/// Rules (those of sox with dither off, `sox -D`, which agrees bit for bit
/// except where it first truncates a float to 32 bits):
/// - integer to wider integer and integer to float are exact: a 16-bit s is
///   s × 2^16 in pcm32 and s / 2^15 in float32; a pcm32 value v is
///   v / 2^31 rounded to the nearest float (exact up to 24 bits).
/// - float to an integer of n bits (16, 24 or 32): x × 2^(n−1) rounded to the
///   nearest integer, halves upwards, clipped to the n-bit range; NaN gives
///   0, ±infinity the limits.
/// - fewer bits (pcm32 to pcm16, or to 24 significant bits) round to the
///   nearest value, halves upwards, and clip at the top. No dither.
#include "corvane/cv/export.hpp"
#include "corvane/cv/sample_type.hpp"

#include <cstddef>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

/// count values from in (of type from) to out (of type to); in and out do not
/// overlap unless they are the same pointer and the types are of one width.
/// bits is the significant bits of a pcm32 result (1..32; its values are
/// rounded to that many); the other types ignore it.
CORVANE_CV_EXPORT void convert_samples(const void* in, sample_type from, void* out, sample_type to, std::size_t count,
                                       int bits = 32);

/// The source block's sound as a block of type to, with a pcm32 result of
/// significant_bits bits (0: the source's own, 32 from float32). The source
/// itself when it is of that type and depth already; empty, with the reason
/// recorded, when the source is not readable_block() or the pool has no bytes
/// for the new one. The new block keeps the source's tag values.
CORVANE_CV_EXPORT audio_ptr convert_block(const audio_ptr& source, sample_type to, int significant_bits = 0);

// One value at a time, by the rules above, for loops of their own (a mix, a
// resampler); convert_samples runs these.

/// value × 2^(bits − 1) rounded to the nearest integer (halves upwards) and
/// clipped to bits bits (1..32), in the high bits of the result.
inline std::int32_t float_to_bits(float value, int bits) {
    const double top = static_cast<double>(std::int64_t{1} << (bits - 1));
    const double scaled = static_cast<double>(value) * top;
    if (scaled != scaled) return 0;  // NaN
    std::int64_t rounded = 0;
    if (scaled >= top) rounded = static_cast<std::int64_t>(top) - 1;
    else if (scaled <= -top) rounded = -static_cast<std::int64_t>(top);
    else rounded = std::min(static_cast<std::int64_t>(std::floor(scaled + 0.5)), static_cast<std::int64_t>(top) - 1);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(rounded) << (32 - bits)));
}

inline std::int32_t float_to_pcm32(float value) { return float_to_bits(value, 32); }
inline std::int16_t float_to_pcm16(float value) { return static_cast<std::int16_t>(float_to_bits(value, 16) >> 16); }

inline std::int16_t pcm32_to_pcm16(std::int32_t value) {
    return value > INT32_MAX - 0x8000 ? INT16_MAX : static_cast<std::int16_t>((value + 0x8000) >> 16);
}

/// value rounded to its bits high bits (1..32), clipped at the top.
inline std::int32_t pcm32_to_bits(std::int32_t value, int bits) {
    if (bits >= 32 || bits < 1) return value;
    const std::int32_t half = std::int32_t{1} << (31 - bits);
    const auto mask = static_cast<std::int32_t>(~((std::uint32_t{1} << (32 - bits)) - 1));
    return value > INT32_MAX - half ? (INT32_MAX & mask) : ((value + half) & mask);
}

inline std::int32_t pcm16_to_pcm32(std::int16_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) << 16);
}

inline float pcm16_to_float(std::int16_t value) { return static_cast<float>(value) * (1.0f / 32768.0f); }
inline float pcm32_to_float(std::int32_t value) { return static_cast<float>(value) * (1.0f / 2147483648.0f); }

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
