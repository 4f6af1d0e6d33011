#pragma once
/// @file
/// An audio block: interleaved samples of one time span, held by a shared
/// format object (rate, channels, sample frames, sample format and bytes).
///
/// Units: frequency() is sample frames per second, samples() counts sample
/// frames (one value per channel each), size() counts bytes. For a "pcm16"
/// block the bytes are signed 16-bit values in host order, channel by channel
/// within each sample frame: `reinterpret_cast<const short*>(block->data())`
/// holds samples() × channels() values. "pcm32" blocks hold signed 32-bit
/// values (pcm32.hpp), "float32" blocks floats at full scale ±1
/// (float32.hpp); sample_conversion.hpp converts between them.
///
/// Ownership: copies of an audio object share the format object and its
/// bytes; the converting constructor copies them. Used by one thread at a time.
#include "corvane/cv/audio_format.hpp"
#include "corvane/cv/float32.hpp"
#include "corvane/cv/pcm16.hpp"
#include "corvane/cv/pcm32.hpp"
#include "tessane/default_storage.hpp"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

template <typename T, template <typename, typename> class Format, template <typename> class Storage = tessane::ts::default_storage>
class audio {
public:
    using format_type = Format<T, Storage<T>>;

    /// A block of the concrete format Format, its bytes taken from the pool
    /// (size() 0 when they cannot be had).
    audio(int frequency, int channels, int samples) : format_(new format_type(frequency, channels, samples)) {}

    /// A block over a format object the caller made and hands over, its bytes
    /// included (no copy); pass a format no other block holds.
    explicit audio(boost::shared_ptr<format_type> format) : format_(std::move(format)) {}

    /// A general block with a copy of the source's samples; shares nothing
    /// with it. Its format object is a new one of the source's format class
    /// with the same figures (clone()), a pcm32 block's significant bits included.
    template <template <typename, typename> class Source>
    explicit audio(const audio<T, Source, Storage>& source)
        : format_(source.format()->clone()),
          tag_real(source.tag_real),
          tag_int(source.tag_int) {
        const int bytes = std::min(size(), source.size());
        if (bytes > 0) std::memcpy(data(), source.data(), static_cast<std::size_t>(bytes));
    }

    const boost::shared_ptr<format_type>& format() const { return format_; }
    /// Sample frames per second.
    int frequency() const { return format_->frequency; }
    int channels() const { return format_->channels; }
    /// Sample frames in the block.
    int samples() const { return format_->samples; }
    /// The sample bytes, or null when the block holds none.
    T* data() const { return format_->data; }
    /// Bytes at data().
    int size() const { return format_->size; }

private:
    boost::shared_ptr<format_type> format_;

public:
    /// Free for callers; this library only creates and copies them.
    double tag_real = 0.0;
    int tag_int = 0;
};

/// The block frames carry, and the blocks built directly for each format.
using audio_block = audio<unsigned char, audio_format, tessane::ts::default_storage>;
using audio_ptr = boost::shared_ptr<audio_block>;
using pcm16_block = audio<unsigned char, pcm16, tessane::ts::default_storage>;
using pcm32_block = audio<unsigned char, pcm32, tessane::ts::default_storage>;
using float32_block = audio<unsigned char, float32, tessane::ts::default_storage>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
