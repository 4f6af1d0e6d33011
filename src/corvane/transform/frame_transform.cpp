/*
 * Changes picture shape, frame rate and sound format of a stream of frames. push takes the sound
 * into fifo_, a queue of converted samples, and puts output frames into pending_, each with the
 * span of samples it is owed. release moves frames to made_ in order once their sound has been
 * produced, and finish flushes what is still held. When the rate changes, pictures are repeated or
 * dropped and the sound is cut anew into tiles, one per output frame. Sample positions are counted
 * from the start of the stream, not per block, so rounding does not add up.
 */
#include "corvane/transform/frame_transform.hpp"

#include "brevane/refusal.hpp"
#include "corvane/cv/pcm16.hpp"
#include "corvane/cv/sample_conversion.hpp"
#include "corvane/cv/sample_type.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

using pcm16_format = pcm16<unsigned char, tessane::ts::default_storage<unsigned char>>;
using general_format = audio_format<unsigned char, tessane::ts::default_storage<unsigned char>>;

// floor(a * b / c) for a >= 0 and b, c > 0, without overflow.
std::int64_t scaled_down(std::int64_t a, std::int64_t b, std::int64_t c) {
    // The product is formed in 128 bits. Division truncates toward zero, so a negative remainder
    // takes one more off to reach the floor: -1 x 1 / 2 gives -1.
    return static_cast<std::int64_t>((static_cast<__int128>(a) * b) / c -
                                     ((static_cast<__int128>(a) * b) % c < 0 ? 1 : 0));
}

std::string rate_text(int rate, int channels) {
    return std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel" + (channels == 1 ? "" : "s");
}

}  // namespace

frame_transform::frame_transform(const transform_options& options, bool video) : options_(options), video_(video) {}

frame_transform::~frame_transform() = default;

// Only a changed frame rate makes the stage choose block lengths itself, so otherwise there is
// nothing to check.
bool frame_transform::block_fits(int rate, int channels, const transform_options& options) {
    if (!options.changes_frame_rate() || rate <= 0 || channels <= 0) return true;
    // The extra sample covers rounding up: 48000 Hz at 30000/1001 is 1601.6 samples a frame,
    // counted here as 1602.
    const __int128 samples =
        static_cast<__int128>(rate) * options.fps_denominator / options.fps_numerator + 1;
    if (samples * channels * 2 <= largest_block_bytes) return true;
    return brevane::refuse("a frame of " + std::to_string(rate) + " Hz sound at " +
                           std::to_string(options.fps_numerator) + "/" + std::to_string(options.fps_denominator) +
                           " frames per second would hold more than " + std::to_string(largest_block_bytes) + " bytes");
}

// Gives the output frame nearest to a time, halves going up. push and finish both use it, so the
// end of one picture and the start of the next fall on the same number.
std::int64_t frame_transform::frame_at(double seconds, int numerator, int denominator) {
    // Times are doubles of rational instants (1/24 s x 60 is 2.4999999999999996):
    // a millionth of a frame tells a half from the binary rounding below it.
    return static_cast<std::int64_t>(std::floor(seconds * numerator / denominator + 0.5 + 1e-6));
}

// Prepares for a stream that begins elsewhere, after a seek for instance. With the origin set
// here, push does not take it from the first frame. Clearing sound_started_ makes the next block
// settle the rates, the skip and the queue's start again, while plan_ is kept, as it follows the
// picture size.
void frame_transform::restart(double origin, std::int64_t first_sample) {
    origin_ = origin;
    origin_set_ = true;
    first_sample_ = std::max<std::int64_t>(first_sample, 0);
    sound_started_ = false;
    converter_.reset();
    fifo_.clear();
    held_.reset();
    held_shaped_.reset();
    next_.reset();
    next_tile_ = -1;
    pending_.clear();
    made_.clear();
    failed_ = false;
}

// Expects into to be a copy of from already, and replaces its picture only. Without a picture, or
// with no picture change asked for, it succeeds and leaves into alone.
bool frame_transform::shape_into(const frame_ptr& from, frame_ptr& into) {
    const tessane::ts::picture_ptr picture = from->get_image();
    if (!picture || !options_.changes_pictures()) return true;
    int sar_numerator = 1, sar_denominator = 1;
    from->get_sar(sar_numerator, sar_denominator);
    // The plan is reused from frame to frame and made again when the source size changes.
    if (!plan_ || plan_->source_width != picture->width() || plan_->source_height != picture->height()) {
        picture_plan plan;
        if (!picture_plan::make(options_, picture->width(), picture->height(), sar_numerator, sar_denominator, plan))
            return false;
        plan_ = plan;
    }
    const tessane::ts::picture_ptr shaped = shape_picture(picture, *plan_);
    if (!shaped) return false;
    into->set_image(shaped);
    if (plan_->scales()) into->set_sar(plan_->sar_numerator, plan_->sar_denominator);
    return true;
}

frame_ptr frame_transform::shaped(const frame_ptr& frame) {
    if (!frame || !options_.changes_pictures() || !frame->get_image()) return frame;
    // Works on a copy, so the caller's frame keeps its picture.
    frame_ptr out(new frame_type(*frame));
    if (!shape_into(frame, out)) return {};
    return out;
}

// Queues a frame's sound and reports in begin and end the output samples it stands for. The first
// block fixes the input format for the stream; a later block that differs is refused, since
// converter and positions are tied to it. A frame without sound succeeds with an empty span.
bool frame_transform::take_sound(const frame_ptr& frame, std::int64_t& begin, std::int64_t& end) {
    const audio_ptr block = frame->get_audio();
    begin = end = 0;
    if (!block) return true;
    if (!sound_started_) {
        sound_started_ = true;
        in_rate_ = block->frequency();
        in_channels_ = block->channels();
        // An option of 0 keeps what the input has.
        out_rate_ = options_.rate != 0 ? options_.rate : in_rate_;
        out_channels_ = options_.channels != 0 ? options_.channels : in_channels_;
        converts_ = out_rate_ != in_rate_ || out_channels_ != in_channels_;
        input_position_ = first_sample_;
        skip_ = 0;
        fifo_start_ = first_sample_;
        if (!block_fits(out_rate_, out_channels_, options_)) return false;
        if (converts_) {
            if (in_rate_ < 1 || in_channels_ < 1) return brevane::refuse("a block of sound has no rate or no channels");
            converter_.reset(new sound_converter);
            if (!converter_->open(in_rate_, in_channels_, out_rate_, out_channels_, options_.resampler)) return false;
            // 44100 to 48000 Hz has the divisor 300, so 147 input samples last exactly as long as
            // 160 output samples.
            const std::int64_t common = std::gcd(in_rate_, out_rate_);
            const std::int64_t step_in = in_rate_ / common, step_out = out_rate_ / common;
            // Resampling starts at the next multiple of step_in, where input and output positions
            // are both whole. From sample 1000 that is 1029: 29 samples are skipped and the queue
            // starts at 7 x 160 = 1120.
            const std::int64_t aligned = (first_sample_ + step_in - 1) / step_in * step_in;
            skip_ = converter_->resamples() ? aligned - first_sample_ : 0;
            fifo_start_ = converter_->resamples() ? aligned / step_in * step_out : first_sample_;
        }
    } else if (block->frequency() != in_rate_ || block->channels() != in_channels_) {
        return brevane::refuse("a block of " + rate_text(block->frequency(), block->channels()) +
                               " follows blocks of " + rate_text(in_rate_, in_channels_));
    }
    audio_ptr as16 = block;
    if (block->format()->sample_format != L"pcm16") {
        // The stage mixes, resamples and cuts 16-bit sound.
        as16 = convert_block(block, sample_type::pcm16);
        if (!as16) return false;
    }
    const int samples = block->samples();
    const std::int64_t start = input_position_;
    // Size is in bytes, two to a sample. The smaller of this and the declared count is used, so
    // nothing is read past the end of the block.
    const std::int64_t available = as16->size() / (2 * std::max(1, in_channels_));
    const int usable = static_cast<int>(std::min<std::int64_t>(samples, available));
    const auto* data = reinterpret_cast<const std::int16_t*>(as16->data());
    // The skip can be longer than a block, and what remains of it is taken from the following
    // ones.
    const int left_out = static_cast<int>(std::min<std::int64_t>(skip_, usable));
    skip_ -= left_out;
    // Without a change of rate, layout or frame rate the blocks stay the frames' own.
    if ((converts_ || options_.changes_frame_rate()) && usable > left_out) {
        const std::int16_t* from = data + static_cast<std::ptrdiff_t>(left_out) * in_channels_;
        if (converts_) {
            if (!converter_->convert(from, usable - left_out, fifo_)) return false;
        } else {
            fifo_.insert(fifo_.end(), from, from + static_cast<std::ptrdiff_t>(usable - left_out) * in_channels_);
        }
    }
    input_position_ += samples;
    // Both ends come from running totals, so each span starts where the last one ended: 1764
    // samples at 44100 Hz, then 1764 more, give 0..1920 and 1920..3840 at 48000 Hz.
    begin = scaled_down(start, out_rate_, in_rate_);
    end = scaled_down(input_position_, out_rate_, in_rate_);
    return true;
}

// The position just after the last queued sample; fifo_ counts single values, hence the division
// by the channels.
std::int64_t frame_transform::produced_end() const {
    return fifo_start_ + static_cast<std::int64_t>(fifo_.size()) / std::max(1, out_channels_);
}

// Tile n runs from here to tile_start(n + 1), without gap or overlap. At 48000 Hz and 30000/1001
// the starts are 0, 1601, 3203, 4804, 6406 and 8008, so lengths alternate between 1601 and 1602
// and five frames hold exactly 8008 samples.
std::int64_t frame_transform::tile_start(std::int64_t n) const {
    return scaled_down(n, std::int64_t{out_rate_} * options_.fps_denominator, options_.fps_numerator);
}

// Takes the span begin..end out of the queue as one block. Spans must be asked for in rising
// order, because samples before end are erased afterwards.
audio_ptr frame_transform::cut(std::int64_t begin, std::int64_t end) {
    const int samples = static_cast<int>(std::max<std::int64_t>(end - begin, 0));
    boost::shared_ptr<general_format> format(new pcm16_format(out_rate_, out_channels_, samples));
    audio_ptr block(new audio_block(format));
    auto* out = reinterpret_cast<std::int16_t*>(block->data());
    if (samples > 0 && block->size() == samples * out_channels_ * 2) {
        // Silence first, so parts of the span the queue does not hold stay silent. In the example
        // of start 1000 the first span begins at 1088 and the queue at 1120, which leaves 32
        // silent samples.
        std::fill(out, out + static_cast<std::ptrdiff_t>(samples) * out_channels_, std::int16_t{0});
        const std::int64_t from = std::max(begin, fifo_start_), to = std::min(end, produced_end());
        if (to > from)
            std::copy(fifo_.begin() + (from - fifo_start_) * out_channels_,
                      fifo_.begin() + (to - fifo_start_) * out_channels_, out + (from - begin) * out_channels_);
    }
    // What comes before the end is given out for good.
    const std::int64_t drop = std::min(std::max<std::int64_t>(end - fifo_start_, 0), produced_end() - fifo_start_);
    fifo_.erase(fifo_.begin(), fifo_.begin() + drop * out_channels_);
    fifo_start_ += drop;
    return converted(block);
}

// Stops at the first frame whose sound is incomplete, even if later ones need none, so frames
// leave in the order they came. At the end nothing more will arrive, and missing sound becomes
// silence.
void frame_transform::release(bool at_end) {
    while (!pending_.empty()) {
        pending& front = pending_.front();
        if (front.sound) {
            // The last frame also takes the samples left beyond its span, such as the tail drained
            // from the converter.
            if (at_end && pending_.size() == 1) front.end = std::max(front.end, produced_end());
            if (!at_end && produced_end() < front.end) return;
            front.frame->set_audio(cut(front.begin, front.end));
        }
        made_.push_back(front.frame);
        pending_.pop_front();
    }
}

// Hands back the same block when no conversion is asked for or when it fails; push tells the two
// apart by the block's format.
audio_ptr frame_transform::converted(const audio_ptr& block) const {
    sample_type type;
    if (!block || options_.sample_format.empty() || !sample_type_named(options_.sample_format, type)) return block;
    const audio_ptr made = convert_block(block, type);
    return made ? made : block;
}

// Queues output frame n showing the held picture. The shaped copy is kept, so repeats of one
// picture are scaled once.
bool frame_transform::emit_repeat(std::int64_t n) {
    // Shaped when first shown: a frame the rate drops is never scaled.
    if (!held_shaped_) {
        held_shaped_.reset(new frame_type(*held_));
        if (!shape_into(held_, held_shaped_)) {
            held_shaped_.reset();
            failed_ = true;
            return false;
        }
    }
    frame_ptr out(new frame_type(*held_shaped_));
    const double length = double(options_.fps_denominator) / options_.fps_numerator;
    // The frame number is 64 bits wide and the position an int, so it stops at INT_MAX.
    out->set_position(static_cast<int>(std::min<std::int64_t>(n, INT_MAX)));
    // Computed from n rather than by adding durations, which would gather rounding errors.
    out->set_pts(origin_ + double(n) * options_.fps_denominator / options_.fps_numerator);
    out->set_duration(length);
    // The copy still carries its source frame's block; release puts the tile's own sound in its
    // place.
    out->set_audio(audio_ptr());
    pending p;
    p.frame = out;
    p.sound = sound_started_;
    if (p.sound) {
        p.begin = tile_start(n);
        p.end = tile_start(n + 1);
    }
    pending_.push_back(p);
    return true;
}

// The counterpart for streams without video: a frame with no picture that carries one tile of
// sound.
void frame_transform::emit_tile(std::int64_t n) {
    frame_ptr out(new frame_type);
    out->set_position(static_cast<int>(std::min<std::int64_t>(n, INT_MAX)));
    out->set_pts(origin_ + double(n) * options_.fps_denominator / options_.fps_numerator);
    out->set_duration(double(options_.fps_denominator) / options_.fps_numerator);
    pending p;
    p.frame = out;
    p.sound = true;
    p.begin = tile_start(n);
    p.end = tile_start(n + 1);
    pending_.push_back(p);
}

// Sound is taken before pictures, because the spans given to output frames need the rates that the
// first block settles.
bool frame_transform::push(const frame_ptr& frame) {
    if (failed_ || !frame) return brevane::refuse("the transform stage was given no frame");
    if (!origin_set_) {
        origin_ = frame->get_pts();
        origin_set_ = true;
    }
    const bool retiles = options_.changes_frame_rate();
    const bool sound_changes = options_.reshapes_sound();
    std::int64_t begin = 0, end = 0;
    if (sound_changes && !take_sound(frame, begin, end)) {
        failed_ = true;
        return false;
    }
    if (!retiles) {
        if (options_.changes_nothing()) {
            made_.push_back(frame);
            return true;
        }
        // The given frame is left as it was; changes go into the copy.
        frame_ptr out(new frame_type(*frame));
        if (!shape_into(frame, out)) return false;
        // A format change alone converts each block as it comes.
        if (!(sound_changes && converts_) && frame->get_audio() && !options_.sample_format.empty()) {
            const audio_ptr block = converted(frame->get_audio());
            // The same block in another format than the one asked for means that the conversion
            // failed.
            if (block == frame->get_audio() && block->format()->sample_format != options_.sample_format) {
                failed_ = true;
                return false;
            }
            out->set_audio(block);
        }
        pending p;
        p.frame = out;
        // Frames whose sound is not converted keep the block they have, but still queue behind
        // those that wait for samples.
        p.sound = sound_changes && frame->get_audio() && converts_;
        p.begin = begin;
        p.end = end;
        pending_.push_back(p);
        release(false);
        return true;
    }
    if (!video_) {
        if (sound_started_) {
            if (next_tile_ < 0) {
                // The first frame whose span starts at or after the first sample given.
                next_tile_ = 0;
                const std::int64_t first = fifo_start_;
                const std::int64_t per = std::int64_t{out_rate_} * options_.fps_denominator;
                // Division finds the tile that holds the first sample, and the loop moves on
                // unless the sample is that tile's start. At 48000 Hz and 25 frames per second,
                // sample 1120 lies in tile 0, so output begins with tile 1 at 1920.
                next_tile_ = scaled_down(first, options_.fps_numerator, per);
                while (tile_start(next_tile_) < first) ++next_tile_;
            }
            while (produced_end() >= tile_start(next_tile_ + 1)) emit_tile(next_tile_++);
        }
        release(false);
        return true;
    }
    // From 24 to 60 frames per second, pictures land on 0, 3, 5 and 8, so they are shown 3, 2 and
    // 3 times. From 50 to 25 the second and third both land on 1, and the second is never shown.
    const std::int64_t at = frame_at(frame->get_pts() - origin_, options_.fps_numerator, options_.fps_denominator);
    if (!next_) next_ = at;
    while (held_ && *next_ < at)
        if (!emit_repeat((*next_)++)) return false;
    // Held until the next frame arrives, since only that one tells how often this picture is
    // repeated.
    held_ = frame;
    held_shaped_.reset();
    last_end_ = frame->get_pts() + frame->get_duration();
    release(false);
    return true;
}

bool frame_transform::finish() {
    if (failed_) return brevane::refuse("the transform stage failed before");
    // The converter still holds its last samples; they must reach the queue before the final tiles
    // are counted.
    if (converter_ && !converter_->drain(fifo_)) return false;
    if (options_.changes_frame_rate()) {
        if (video_ && next_) {
            // No frame follows the held one, so its own end decides: two pictures of 1/24 s end at
            // output frame 5 of 60 per second, which makes frames 0 to 4.
            const std::int64_t end = frame_at(last_end_ - origin_, options_.fps_numerator, options_.fps_denominator);
            while (*next_ < end)
                if (!emit_repeat((*next_)++)) return false;
        } else if (!video_ && sound_started_ && next_tile_ >= 0) {
            while (tile_start(next_tile_) < produced_end()) emit_tile(next_tile_++);
        }
    }
    release(true);
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
