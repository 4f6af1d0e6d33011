#pragma once
/// @file
/// The sample layouts an audio block can have, by name, and the checks every
/// reader of blocks makes before it touches the bytes.
///
/// | type      | name      | one value                          | full scale |
/// |-----------|-----------|------------------------------------|------------|
/// | `pcm16`   | "pcm16"   | signed 16-bit integer              | ±2^15      |
/// | `pcm32`   | "pcm32"   | signed 32-bit integer, `significant_bits` high bits used | ±2^31 |
/// | `float32` | "float32" | 32-bit IEEE float                  | ±1.0       |
#include "corvane/cv/audio.hpp"
#include "corvane/cv/export.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

enum class sample_type { pcm16, pcm32, float32 };

/// The type a sample_format name names; false for another name.
CORVANE_CV_EXPORT bool sample_type_named(const std::wstring& name, sample_type& type);
/// L"pcm16", L"pcm32" or L"float32".
CORVANE_CV_EXPORT const wchar_t* sample_type_name(sample_type type);
/// Bytes of one value: 2 for pcm16, 4 for the others.
CORVANE_CV_EXPORT int sample_width(sample_type type);

/// The block's type; false for a format of another name.
CORVANE_CV_EXPORT bool sample_type_of(const audio_block& block, sample_type& type);
/// Bits of each value that carry sound: 16 for pcm16, a pcm32 block's own
/// significant_bits, 32 for float32.
CORVANE_CV_EXPORT int significant_bits_of(const audio_block& block);

/// Whether a block can be read as its format says: a format of the table, a
/// rate and channels of at least 1, and exactly samples × channels × width
/// bytes (a block whose pool gave no bytes holds none). False, with the
/// reason recorded (brevane::set_refusal), otherwise.
CORVANE_CV_EXPORT bool readable_block(const audio_block& block);

/// A new general block of the type; its bytes are not cleared, and size() is
/// 0 when the pool cannot give them or the size does not fit 32 bits.
/// significant_bits is a pcm32 block's (1..32); other types ignore it.
CORVANE_CV_EXPORT audio_ptr make_block(sample_type type, int frequency, int channels, int samples,
                                       int significant_bits = 32);

/// What an input is asked to deliver (`?sample=native|pcm16|pcm32|float32`):
/// the layout its file holds, or one type.
struct sample_request {
    bool native = false;
    sample_type type = sample_type::pcm16;
};

/// "native", "pcm16", "pcm32" or "float32"; false for other text.
CORVANE_CV_EXPORT bool parse_sample_request(const std::string& text, sample_request& request);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
