#pragma once
// Reads a sound file as a run of frames at a whole number of frames per
// second. Frame k holds the sample frames [floor(k r / f), floor((k + 1) r / f))
// of a file of rate r at f frames per second, so the frames tile the file
// exactly and the last one may be shorter.
#include "sndfile_handle.hpp"

#include "corvane/cv/sample_type.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_reader {
public:
    // Bound on one frame's samples, so that a header's figures cannot make a
    // frame's allocation huge: 64 MiB is far beyond any real rate and layout.
    static constexpr std::int64_t max_block_bytes = std::int64_t{64} << 20;

    // A reader of a file opened for reading, from a path or from memory.
    // Empty when the file cannot be served: no handle, no channels, a rate
    // below fps, an unknown length, no seeking, a frame past max_block_bytes,
    // more frames than an int counts, sample data cut short, or a last sample
    // that cannot be read; brevane::last_refusal() then says which.
    static std::unique_ptr<sndfile_reader> open(sndfile_handle file, const SF_INFO& info, int fps);

    int rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    int format() const { return info_.format; }
    int fps() const { return fps_; }
    int frames() const { return frames_; }
    // Sample frames in the file.
    std::int64_t samples() const { return info_.frames; }
    // Sample frames in frame k; 0 for a k outside 0 .. frames() - 1.
    int samples_in(int frame) const;
    // The layout the file's samples have as they are: pcm16 for 16 bits and
    // less (and the companded and ADPCM codecs), pcm32 for 20, 24 and 32
    // bits, float32 for float and double files and the codecs that decode to
    // float (Vorbis, Opus, MPEG).
    sample_type native_type() const { return native_type_; }
    // The significant bits a pcm32 block of this file carries: the file's own
    // depth when it is pcm32 natively, 16 from a pcm16 file, 32 from floats.
    int significant_bits() const { return native_bits_; }
    // Writes frame k's samples_in(k) x channels() interleaved values of the
    // type to out. Answers the sample frames read: fewer than samples_in(k)
    // when the file fails or ends early (cut short while open), the rest of
    // out then silence. pcm16 comes as libsndfile converts to 16 bits, but
    // that samples decoded past full scale saturate, never wrap; the other
    // types come as the file holds them, or converted from that by
    // convert_samples (sample_conversion.hpp).
    int read(int frame, sample_type type, void* out);

private:
    sndfile_reader(sndfile_handle file, const SF_INFO& info, int fps, int frames);
    std::int64_t start_of(int frame) const;
    // Puts the handle at sample frame start; false when the file fails.
    bool move_to(std::int64_t start);
    // Decodes and drops sample frames up to start, from the start of the file
    // when the handle is past it.
    bool decode_to(std::int64_t start);
    // Up to count sample frames at the handle's place into out.
    sf_count_t read_samples(sample_type type, void* out, sf_count_t count);
    sf_count_t read_shorts(short* out, sf_count_t count);
    // As libsndfile gives the type, no conversion of ours.
    sf_count_t read_as(sample_type type, void* out, sf_count_t count);

    sndfile_handle file_;
    SF_INFO info_;
    int fps_;
    int frames_;
    // libsndfile's own seeking lands on the right sample in these formats.
    bool exact_seeks_;
    // libsndfile converts these codecs' floats to 16 bits without clipping
    // (SFC_SET_CLIPPING does not reach them), so they are read as floats.
    bool float_decoded_;
    std::vector<float> floats_;
    sample_type native_type_;
    int native_bits_;
    std::vector<unsigned char> native_values_;  // what the file gave before conversion
    // Where the next read would start without a seek; -1 when unknown.
    std::int64_t read_position_ = 0;
    std::vector<short> dropped_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
