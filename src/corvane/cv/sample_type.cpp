/*
 * Ties the three sample types to their names and widths, and checks and creates audio blocks by
 * them. One table serves the lookups in both directions and the parsing of requests. A block's
 * type is found through the name its format carries, so the other queries on a block begin with
 * sample_type_of(). readable_block() builds on these to compare the bytes held with the bytes the
 * format calls for.
 */
#include "corvane/cv/sample_type.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cwchar>

namespace vesk {
namespace corvane {
namespace cv {

namespace {

using storage = tessane::ts::default_storage<unsigned char>;

// name_length must equal the length of name, as the lookup compares exactly that many characters.
// A new type needs a row here and also its own case in make_block() and significant_bits_of(),
// which otherwise treat it as pcm16 and as 32 bits.
constexpr struct {
    sample_type type;
    const wchar_t* name;
    std::size_t name_length;
    const char* text;
    int width;
} types[] = {
    {sample_type::pcm16, L"pcm16", 5, "pcm16", 2},
    {sample_type::pcm32, L"pcm32", 5, "pcm32", 4},
    {sample_type::float32, L"float32", 7, "float32", 4},
};

}  // namespace

// Asked of every block on its way through (several times a frame at high
// frame rates): lengths first, then the characters.
bool sample_type_named(const std::wstring& name, sample_type& type) {
    for (const auto& entry : types)
        if (name.size() == entry.name_length && std::wmemcmp(name.data(), entry.name, entry.name_length) == 0) {
            type = entry.type;
            return true;
        }
    // type keeps what the caller put in it when no name matches.
    return false;
}

const wchar_t* sample_type_name(sample_type type) {
    for (const auto& entry : types)
        if (entry.type == type) return entry.name;
    return L"";
}

int sample_width(sample_type type) {
    for (const auto& entry : types)
        if (entry.type == type) return entry.width;
    return 0;
}

bool sample_type_of(const audio_block& block, sample_type& type) {
    // The format is tested first, so a block without one answers false instead of being
    // dereferenced.
    return block.format() && sample_type_named(block.format()->sample_format, type);
}

int significant_bits_of(const audio_block& block) {
    sample_type type = sample_type::pcm16;
    // 0 tells an unknown or missing format apart from every real depth.
    if (!sample_type_of(block, type)) return 0;
    if (type == sample_type::pcm16) return 16;
    if (type == sample_type::pcm32) {
        // The name alone does not prove the class: a format called pcm32 but of another class has
        // no depth to read here and counts as full 32 bits.
        const auto* format = dynamic_cast<const pcm32<unsigned char, storage>*>(block.format().get());
        return format ? format->significant_bits : 32;
    }
    return 32;
}

bool readable_block(const audio_block& block) {
    sample_type type = sample_type::pcm16;
    // Comes first because the message of the next check reads the format's name.
    if (!block.format()) return brevane::refuse("the block has no format");
    if (!sample_type_of(block, type))
        return brevane::refuse("the block's sample format '" + brevane::to_string(block.format()->sample_format) +
                               "' is none of pcm16, pcm32, float32");
    if (block.frequency() < 1) return brevane::refuse("the block's rate is " + std::to_string(block.frequency()) + " Hz");
    if (block.channels() < 1) return brevane::refuse("the block has " + std::to_string(block.channels()) + " channels");
    if (block.samples() < 0) return brevane::refuse("the block has " + std::to_string(block.samples()) + " samples");
    // Widened before multiplying, since 2^30 samples of two channels at 4 bytes need 2^33, more
    // than an int holds. 100 stereo samples of pcm16 need 400 bytes.
    const std::int64_t needed = std::int64_t{block.samples()} * block.channels() * sample_width(type);
    // The size must match exactly, neither short nor long. A null pointer is accepted only when no
    // bytes are needed.
    if (block.size() != needed || (needed > 0 && block.data() == nullptr))
        return brevane::refuse("the block holds " + std::to_string(block.size()) + " bytes where its " +
                               std::to_string(block.samples()) + " samples of " + std::to_string(block.channels()) +
                               " channels need " + std::to_string(needed));
    return true;
}

audio_ptr make_block(sample_type type, int frequency, int channels, int samples, int significant_bits) {
    // pcm16 leaves the switch for the last return, which also gives a value outside the
    // enumeration a block.
    switch (type) {
        case sample_type::pcm32:
            return boost::make_shared<audio_block>(
                boost::make_shared<pcm32<unsigned char, storage>>(frequency, channels, samples, significant_bits));
        case sample_type::float32:
            return boost::make_shared<audio_block>(boost::make_shared<float32<unsigned char, storage>>(frequency, channels, samples));
        case sample_type::pcm16: break;
    }
    return boost::make_shared<audio_block>(boost::make_shared<pcm16<unsigned char, storage>>(frequency, channels, samples));
}

bool parse_sample_request(const std::string& text, sample_request& request) {
    if (text == "native") {
        // The type is only a filler here, so callers must look at native before they use it.
        request = sample_request{true, sample_type::pcm16};
        return true;
    }
    // Matching is exact and minds case: "PCM16" is refused, and request then stays as it was.
    for (const auto& entry : types)
        if (text == entry.text) {
            request = sample_request{false, entry.type};
            return true;
        }
    return false;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
