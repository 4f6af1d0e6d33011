/*
 * Carries 16-bit sound through at most two steps, a channel mix and a resampling, with the
 * resampler run on the smaller of the two channel counts. open must succeed first and settles
 * which steps are needed; convert then takes the pieces in order, and drain comes once after the
 * last. Between calls the resampler keeps samples its filter still needs, so one converter serves
 * one stream. The two scratch buffers only save allocations and carry no sound from call to call.
 */
#include "corvane/transform/sound_converter.hpp"

#include "brevane/refusal.hpp"
#include "corvane/transform/channel_mix.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

bool swr_refusal(const std::string& what, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return brevane::refuse(what + ": " + text);
}

}  // namespace

// swr_free accepts a null context and sets the pointer to null, so this holds for a converter that
// was never opened or does not resample.
sound_converter::~sound_converter() { swr_free(&resampler_); }

bool sound_converter::open(int in_rate, int in_channels, int out_rate, int out_channels, const std::string& resampler) {
    // Drops the resampler of an earlier open, along with the sound it held. The null pointer left
    // behind is what equal rates rely on below.
    swr_free(&resampler_);
    in_channels_ = in_channels;
    out_channels_ = out_channels;
    if (!can_mix(in_channels, out_channels))
        return brevane::refuse("sound of " + std::to_string(in_channels) + " channels is not mixed to " +
                               std::to_string(out_channels) + " (only to and from mono and stereo)");
    // Stereo to mono and mono to stereo both resample one channel: the first is mixed before, the
    // second after.
    resampled_channels_ = out_channels < in_channels ? out_channels : in_channels;
    // A null resampler_ is how convert and drain know that the rate stays.
    if (in_rate == out_rate) return true;
    resampler_ = swr_alloc();
    if (!resampler_) return brevane::refuse("no memory for a resampler");
    AVChannelLayout layout;
    av_channel_layout_default(&layout, resampled_channels_);
    // Each step runs only if the ones before it succeeded, so error keeps the first failure for
    // the message. The options must all be set before swr_init, which builds the resampler from
    // them.
    int error = av_opt_set_chlayout(resampler_, "in_chlayout", &layout, 0);
    if (error >= 0) error = av_opt_set_chlayout(resampler_, "out_chlayout", &layout, 0);
    if (error >= 0) error = av_opt_set_int(resampler_, "in_sample_rate", in_rate, 0);
    if (error >= 0) error = av_opt_set_int(resampler_, "out_sample_rate", out_rate, 0);
    if (error >= 0) error = av_opt_set_sample_fmt(resampler_, "in_sample_fmt", AV_SAMPLE_FMT_S16, 0);
    if (error >= 0) error = av_opt_set_sample_fmt(resampler_, "out_sample_fmt", AV_SAMPLE_FMT_S16, 0);
    if (error >= 0 && resampler == "soxr") error = av_opt_set(resampler_, "resampler", "soxr", 0);
    // Released before error is looked at, so that success and failure both pass through it.
    av_channel_layout_uninit(&layout);
    if (error >= 0) error = swr_init(resampler_);
    if (error < 0) {
        // Leaves resampler_ null, so resamples() is false after a failed open.
        swr_free(&resampler_);
        return swr_refusal("cannot resample " + std::to_string(in_rate) + " Hz to " + std::to_string(out_rate) + " Hz" +
                               (resampler == "soxr" ? " with soxr" : ""),
                           error);
    }
    return true;
}

// Appends to out. swr_get_out_samples gives an upper bound that counts the samples held back, so
// out is grown by that much and then cut to what was made. Both counts are per channel, hence the
// factor.
bool sound_converter::resample(const std::int16_t* in, int samples, std::vector<std::int16_t>& out) {
    const int room = swr_get_out_samples(resampler_, samples);
    if (room < 0) return swr_refusal("the resampler failed", room);
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(room) * resampled_channels_);
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const std::uint8_t* source = reinterpret_cast<const std::uint8_t*>(in);
    // A null input with 0 samples is libswresample's request to flush, which drain uses.
    const int made = swr_convert(resampler_, &target, room, in ? &source : nullptr, samples);
    if (made < 0) {
        // Takes the added room off again, so out is unchanged after a failure.
        out.resize(before);
        return swr_refusal("the resampler failed", made);
    }
    out.resize(before + static_cast<std::size_t>(made) * resampled_channels_);
    return true;
}

bool sound_converter::convert(const std::int16_t* in, int samples, std::vector<std::int16_t>& out) {
    // An empty piece does nothing; it does not flush the resampler.
    if (samples <= 0) return true;
    const bool mix = in_channels_ != out_channels_;
    // From here on, in points at mixed_ and has out_channels_ values per frame, which the branches
    // below count on.
    if (mix && out_channels_ < in_channels_) {
        mixed_.resize(static_cast<std::size_t>(samples) * out_channels_);
        mix_channels(in, in_channels_, samples, mixed_.data(), out_channels_);
        in = mixed_.data();
    }
    if (!resampler_ && !mix) {
        out.insert(out.end(), in, in + static_cast<std::ptrdiff_t>(samples) * in_channels_);
        return true;
    }
    if (!mix || out_channels_ < in_channels_) {
        if (resampler_) return resample(in, samples, out);
        out.insert(out.end(), in, in + static_cast<std::ptrdiff_t>(samples) * out_channels_);
        return true;
    }
    // Channels come: resample the fewer, then mix.
    const std::int16_t* source = in;
    int frames = samples;
    if (resampler_) {
        // resample appends, so the sound of the last call has to go first.
        resampled_.clear();
        if (!resample(in, samples, resampled_)) return false;
        source = resampled_.data();
        // Counted from what came out, not from samples: 441 mono frames at 44100 Hz last as long
        // as 480 at 48000 Hz, but an early call may give fewer while the filter fills.
        frames = static_cast<int>(resampled_.size() / static_cast<std::size_t>(in_channels_));
    }
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(frames) * out_channels_);
    mix_channels(source, in_channels_, frames, out.data() + before, out_channels_);
    return true;
}

bool sound_converter::drain(std::vector<std::int16_t>& out) {
    if (!resampler_) return true;
    // The same case as the end of convert: the held sound has the fewer channels and must still be
    // mixed up before it joins out.
    if (out_channels_ >= in_channels_ && in_channels_ != out_channels_) {
        resampled_.clear();
        if (!resample(nullptr, 0, resampled_)) return false;
        const int frames = static_cast<int>(resampled_.size() / static_cast<std::size_t>(in_channels_));
        const std::size_t before = out.size();
        out.resize(before + static_cast<std::size_t>(frames) * out_channels_);
        mix_channels(resampled_.data(), in_channels_, frames, out.data() + before, out_channels_);
        return true;
    }
    return resample(nullptr, 0, out);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
