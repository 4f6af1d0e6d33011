/*
 * Converts sound between the three sample types, as raw runs of values or as whole blocks.
 * convert_block() checks the source, settles the depth of the result, gets a new block from
 * make_block() and lets convert_samples() fill it. That picks a one-value function for the pair of
 * types, which each() applies along the run. Blocks already of the wanted type and depth pass
 * through uncopied.
 */
#include "corvane/cv/sample_conversion.hpp"

#include "brevane/refusal.hpp"

#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Values are read and written through memcpy-sized loads, so blocks need no
// particular alignment.
template <typename From, typename To, typename Convert>
void each(const void* in, void* out, std::size_t count, Convert convert) {
    const auto* from = static_cast<const unsigned char*>(in);
    auto* to = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        // Value i is read before slot i is written, so equal widths can convert in place. Widening
        // in place would overwrite value 1 before it is read.
        From value;
        std::memcpy(&value, from + i * sizeof(From), sizeof(From));
        const To result = convert(value);
        std::memcpy(to + i * sizeof(To), &result, sizeof(To));
    }
}

}  // namespace

void convert_samples(const void* in, sample_type from, void* out, sample_type to, std::size_t count, int bits) {
    // Leaves before the pointers are used, so an empty run may come with null ones.
    if (count == 0) return;
    // True only for a pcm32 result of fewer than 32 bits; a depth outside 1..32 means no rounding.
    const bool reduce = to == sample_type::pcm32 && bits >= 1 && bits < 32;
    switch (from) {
        case sample_type::pcm16:
            if (to == sample_type::pcm16) {
                if (in != out) std::memmove(out, in, count * 2);
            } else if (to == sample_type::float32) {
                each<std::int16_t, float>(in, out, count, pcm16_to_float);
            } else if (reduce && bits < 16) {
                // A 16-bit value loses nothing at 16 bits or more, so only a smaller depth rounds.
                // At 12 bits the step is 16: 1000 lies halfway between 992 and 1008 and becomes
                // 1008, held in the high bits.
                each<std::int16_t, std::int32_t>(in, out, count, [bits](std::int16_t v) { return pcm32_to_bits(pcm16_to_pcm32(v), bits); });
            } else {
                each<std::int16_t, std::int32_t>(in, out, count, pcm16_to_pcm32);
            }
            return;
        case sample_type::pcm32:
            if (to == sample_type::pcm16) {
                each<std::int32_t, std::int16_t>(in, out, count, pcm32_to_pcm16);
            } else if (to == sample_type::float32) {
                each<std::int32_t, float>(in, out, count, pcm32_to_float);
            } else if (reduce) {
                each<std::int32_t, std::int32_t>(in, out, count, [bits](std::int32_t v) { return pcm32_to_bits(v, bits); });
            } else if (in != out) {
                std::memmove(out, in, count * 4);
            }
            return;
        case sample_type::float32:
            if (to == sample_type::pcm16) {
                each<float, std::int16_t>(in, out, count, float_to_pcm16);
            } else if (to == sample_type::float32) {
                if (in != out) std::memmove(out, in, count * 4);
            } else if (reduce) {
                // Rounds once, straight from the float; a detour through full pcm32 would round
                // twice.
                each<float, std::int32_t>(in, out, count, [bits](float v) { return float_to_bits(v, bits); });
            } else {
                each<float, std::int32_t>(in, out, count, float_to_pcm32);
            }
            return;
    }
}

audio_ptr convert_block(const audio_ptr& source, sample_type to, int significant_bits) {
    if (!source) {
        brevane::set_refusal("no block to convert");
        return {};
    }
    if (!readable_block(*source)) return {};
    sample_type from = sample_type::pcm16;
    // The result can be ignored, as readable_block() has already refused formats of other names.
    sample_type_of(*source, from);
    const int source_bits = significant_bits_of(*source);
    int bits = significant_bits >= 1 && significant_bits <= 32 ? significant_bits
               : from == sample_type::float32                  ? 32
                                                               : source_bits;
    // Depth matters to pcm32 only; 0 keeps it out of the comparison below.
    if (to != sample_type::pcm32) bits = 0;
    // Hands back the same block, not a copy, so writing to the result then changes the source.
    if (from == to && (to != sample_type::pcm32 || bits == source_bits)) return source;
    const audio_ptr converted = make_block(to, source->frequency(), source->channels(), source->samples(), bits > 0 ? bits : 32);
    const std::size_t values = static_cast<std::size_t>(source->samples()) * static_cast<std::size_t>(source->channels());
    // A source without samples rightly gives an empty block; only missing bytes for real values
    // are a failure.
    if (values > 0 && converted->size() == 0) {
        brevane::set_refusal("no memory for a block of " + std::to_string(source->samples()) + " samples");
        return {};
    }
    // A value of fewer bits than the target's already has them: only more bits are rounded away.
    const int rounding = to == sample_type::pcm32 && bits < source_bits ? bits : 32;
    // From pcm16 to 24 bits nothing is rounded, as 16 bits fit; from float32, counted as 32 bits,
    // the values round to 24.
    convert_samples(source->data(), from, converted->data(), to, values, rounding);
    converted->tag_real = source->tag_real;
    converted->tag_int = source->tag_int;
    return converted;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
