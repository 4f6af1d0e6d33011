#include "sndfile_reader.hpp"

#include "sndfile_declared_length.hpp"

#include "brevane/refusal.hpp"
#include "corvane/cv/sample_conversion.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Frames needed to cover the file, ceil(samples x fps / rate), or -1 when
// that is not an int. The header's length may be near the 64-bit limit, so
// the product is bounded with room left for the rounding.
std::int64_t frame_count(const SF_INFO& info, int fps) {
    if (info.frames > (INT64_MAX - info.samplerate) / fps) return -1;
    const std::int64_t frames = (info.frames * fps + info.samplerate - 1) / info.samplerate;
    return frames > INT_MAX ? -1 : frames;
}

// Figures from the header that the frames can be built on. fps above the rate
// would give frames without samples; an unknown length (a stream cut before
// its end, for one) cannot be divided into frames. False with the reason recorded.
bool layout_servable(const SF_INFO& info, int fps) {
    if (info.channels < 1) return brevane::refuse("the file has no channels");
    if (info.samplerate < 1) return brevane::refuse("the file has no sample rate");
    if (fps < 1 || fps > info.samplerate) return brevane::refuse("fps must be 1.." + std::to_string(info.samplerate));
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) return brevane::refuse("the file's length is unknown");
    if (!info.seekable) return brevane::refuse("the file cannot be sought in");
    const std::int64_t longest = (std::int64_t{info.samplerate} + fps - 1) / fps;
    if (longest * info.channels * 2 > sndfile_reader::max_block_bytes)
        return brevane::refuse("one frame of " + std::to_string(info.channels) + " channels at " +
                               std::to_string(info.samplerate) + " Hz would pass 64 MiB");
    return true;
}

// A compressed file cut short still declares its full length; seeking to its
// last sample is what shows it.
bool last_sample_readable(SNDFILE* file, const SF_INFO& info) {
    if (info.frames == 0) return true;
    std::vector<short> last(static_cast<std::size_t>(info.channels));
    if (sf_seek(file, info.frames - 1, SEEK_SET) != info.frames - 1 || sf_readf_short(file, last.data(), 1) != 1)
        return brevane::refuse("the declared length runs past the end of the file: sample " +
                               std::to_string(info.frames - 1) + " cannot be read");
    return sf_seek(file, 0, SEEK_SET) == 0 || brevane::refuse("cannot seek back to the start");
}

sample_type native_type_of(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_DWVW_N: return sample_type::pcm32;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: return sample_type::float32;
        default: return sample_type::pcm16;
    }
}

int native_bits_of(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_ALAC_20: return 20;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_DWVW_24: return 24;
        default: return native_type_of(format) == sample_type::pcm16 ? 16 : 32;
    }
}

}  // namespace

std::unique_ptr<sndfile_reader> sndfile_reader::open(sndfile_handle file, const SF_INFO& info, int fps) {
    if (!file) {
        brevane::set_refusal(std::string("libsndfile: ") + sf_strerror(nullptr));
        return {};
    }
    if (!layout_servable(info, fps)) return {};
    const std::int64_t frames = frame_count(info, fps);
    if (frames < 0) {
        brevane::set_refusal("the file is too long to count its frames at " + std::to_string(fps) + " fps");
        return {};
    }
    if (!sndfile_data_complete(file.get(), info)) {
        brevane::set_refusal("the declared length runs past the end of the file");
        return {};
    }
    if (!last_sample_readable(file.get(), info)) return {};
    // Float samples past full scale saturate instead of wrapping.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::unique_ptr<sndfile_reader>(new sndfile_reader(std::move(file), info, fps, static_cast<int>(frames)));
}

// libsndfile 1.2 seeks in Ogg (Vorbis and Opus) by granule position and
// misplaces or garbles the samples after many targets; FLAC, MPEG and the
// PCM-like formats seek exactly.
sndfile_reader::sndfile_reader(sndfile_handle file, const SF_INFO& info, int fps, int frames)
    : file_(std::move(file)),
      info_(info),
      fps_(fps),
      frames_(frames),
      exact_seeks_((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG),
      float_decoded_((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ||
                     (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS),
      native_type_(native_type_of(info.format)),
      native_bits_(native_bits_of(info.format)) {}

std::int64_t sndfile_reader::start_of(int frame) const {
    return std::int64_t{frame} * info_.samplerate / fps_;
}

int sndfile_reader::samples_in(int frame) const {
    if (frame < 0 || frame >= frames_) return 0;
    const std::int64_t end = std::min(start_of(frame + 1), samples());
    return static_cast<int>(end - start_of(frame));
}

int sndfile_reader::read(int frame, sample_type type, void* out) {
    const int wanted = samples_in(frame);
    if (wanted == 0) return 0;
    const std::int64_t start = start_of(frame);
    const std::size_t frame_bytes = static_cast<std::size_t>(info_.channels) * static_cast<std::size_t>(sample_width(type));
    auto* bytes = static_cast<unsigned char*>(out);
    sf_count_t got = 0;
    if (move_to(start)) {
        for (sf_count_t n = 1; got < wanted && n > 0; got += n)
            n = read_samples(type, bytes + static_cast<std::size_t>(got) * frame_bytes, wanted - got);
    }
    // A file damaged inside its samples leaves the handle's place unknown.
    read_position_ = got == wanted ? start + got : -1;
    std::memset(bytes + static_cast<std::size_t>(got) * frame_bytes, 0, static_cast<std::size_t>(wanted - got) * frame_bytes);
    return static_cast<int>(got);
}

sf_count_t sndfile_reader::read_samples(sample_type type, void* out, sf_count_t count) {
    if (type == sample_type::pcm16) return read_shorts(static_cast<short*>(out), count);
    if (type == native_type_) return read_as(type, out, count);
    const std::size_t values = static_cast<std::size_t>(count) * static_cast<std::size_t>(info_.channels);
    native_values_.resize(values * static_cast<std::size_t>(sample_width(native_type_)));
    const sf_count_t got = read_as(native_type_, native_values_.data(), count);
    if (got > 0)
        convert_samples(native_values_.data(), native_type_, out, type,
                        static_cast<std::size_t>(got) * static_cast<std::size_t>(info_.channels));
    return got;
}

sf_count_t sndfile_reader::read_as(sample_type type, void* out, sf_count_t count) {
    switch (type) {
        case sample_type::pcm32: return sf_readf_int(file_.get(), static_cast<int*>(out), count);
        case sample_type::float32: return sf_readf_float(file_.get(), static_cast<float*>(out), count);
        case sample_type::pcm16: break;
    }
    return sf_readf_short(file_.get(), static_cast<short*>(out), count);
}

// The scale libsndfile itself uses for these codecs, x 32767 rounded to
// nearest, with the ends held at the 16-bit limits.
sf_count_t sndfile_reader::read_shorts(short* out, sf_count_t count) {
    if (!float_decoded_) return sf_readf_short(file_.get(), out, count);
    floats_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(info_.channels));
    const sf_count_t got = sf_readf_float(file_.get(), floats_.data(), count);
    const std::size_t values = got > 0 ? static_cast<std::size_t>(got) * static_cast<std::size_t>(info_.channels) : 0;
    for (std::size_t i = 0; i < values; ++i) {
        const float scaled = floats_[i] * 32767.0f;
        out[i] = scaled >= 32767.0f ? 32767 : scaled <= -32768.0f ? -32768 : static_cast<short>(std::lrintf(scaled));
    }
    return got;
}

bool sndfile_reader::move_to(std::int64_t start) {
    if (read_position_ == start) return true;
    if (!exact_seeks_) return decode_to(start);
    read_position_ = sf_seek(file_.get(), start, SEEK_SET) == start ? start : -1;
    return read_position_ == start;
}

bool sndfile_reader::decode_to(std::int64_t start) {
    if (read_position_ < 0 || read_position_ > start) read_position_ = sf_seek(file_.get(), 0, SEEK_SET) == 0 ? 0 : -1;
    if (read_position_ < 0) return false;
    // 64 Ki values at a time, whatever the channel count.
    const sf_count_t chunk = std::max(1, 65536 / info_.channels);
    dropped_.resize(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(info_.channels));
    while (read_position_ < start) {
        const sf_count_t n = sf_readf_short(file_.get(), dropped_.data(), std::min<sf_count_t>(chunk, start - read_position_));
        if (n <= 0) {
            read_position_ = -1;
            return false;
        }
        read_position_ += n;
    }
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
