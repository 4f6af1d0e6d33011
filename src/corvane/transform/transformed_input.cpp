/*
 * Puts a frame_transform between an input and its reader, or between a writer and its store. On
 * the reading side prepare_input splits the picture work between the input and the stage, the
 * number of output frames is settled up front, and a fetch either shapes one frame alone or pumps
 * input frames through the engine until the wanted position turns up. A position the running
 * engine cannot reach restarts it a little early, so that resampled sound has settled by then. On
 * the writing side each pushed frame goes through an engine made at the first push, and completing
 * drains that engine before the inner store is completed.
 */
#include "corvane/transform/transformed_input.hpp"

#include "brevane/refusal.hpp"
#include "corvane/transform/channel_mix.hpp"
#include "corvane/transform/frame_transform.hpp"
#include "corvane/transform/picture_plan.hpp"
#include "corvane/transform/picture_shaping.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <numeric>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Input samples a seek starts the resampler early by, past the point where
// input and output samples meet: far more than its filter reaches.
constexpr std::int64_t resampler_lead = 8192;

// Rounds down where C++ division rounds toward zero: -7 / 2 gives -3 there and -4 here. Callers
// multiply in 128 bits, so only the quotient has to fit in 64.
std::int64_t floor_div(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return static_cast<std::int64_t>(q);
}

// Gives -1 for a property that is absent, negative or not wholly a decimal number ("48000 Hz"
// gives -1), so that 0 stays a real value.
std::int64_t number_property(const property_list& list, const std::string& key) {
    const std::string text = property_value(list, key);
    if (text.empty()) return -1;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' && value >= 0 ? value : -1;
}

class transformed_input : public input_type {
public:
    transformed_input(input_ptr inner, const transform_options& options, const transform_options& stage_options,
                      const std::optional<picture_plan>& plan, int frames, int rate, int channels)
        : inner_(std::move(inner)),
          options_(options),
          stage_options_(stage_options),
          plan_(plan),
          frames_(frames),
          rate_(rate),
          channels_(channels),
          engine_(stage_options, inner_->has_video()) {
        inner_->get_fps(in_fps_numerator_, in_fps_denominator_);
        // A rate that is not positive is taken as 1/1, because both figures end up as divisors in
        // the frame and sample arithmetic below.
        if (in_fps_numerator_ <= 0 || in_fps_denominator_ <= 0) in_fps_numerator_ = in_fps_denominator_ = 1;
        const property_list inner_properties = inner_->properties();
        // An unknown rate becomes 0, which restart and frame_of_sample take to mean that there is
        // no sound to place.
        in_rate_ = static_cast<int>(std::max<std::int64_t>(number_property(inner_properties, "audio.sample_rate"), 0));
        for (const property& entry : inner_properties) {
            // New figures replace the inner ones in place; a property the inner input does not
            // list is not added.
            if (entry.key == "audio.sample_rate" && rate_ > 0) properties_.push_back({entry.key, std::to_string(rate_)});
            else if (entry.key == "audio.channels" && channels_ > 0) properties_.push_back({entry.key, std::to_string(channels_)});
            else if (entry.key == "audio.samples" && rate_ > 0 && in_rate_ > 0)
                continue;  // a resampled count is known only at the end
            else properties_.push_back(entry);
        }
    }

    const brevane::wstring get_uri() const override { return inner_->get_uri(); }
    const brevane::wstring get_mime_type() const override { return inner_->get_mime_type(); }
    bool has_video() const override { return inner_->has_video(); }
    bool has_audio() const override { return inner_->has_audio(); }
    void get_fps(int& numerator, int& denominator) const override {
        if (options_.changes_frame_rate()) {
            numerator = options_.fps_numerator;
            denominator = options_.fps_denominator;
        } else {
            inner_->get_fps(numerator, denominator);
        }
    }
    int get_frames() const override { return frames_; }
    bool is_seekable() const override { return inner_->is_seekable(); }
    bool frames_known() const override { return inner_->frames_known(); }
    using input_type::get_sar;
    void get_sar(int& numerator, int& denominator) const override {
        // The plan was worked out before the inner input was asked to shape its pictures, so where
        // there is a plan it, and not inner_, tells what comes out.
        if (plan_) {
            numerator = plan_->sar_numerator;
            denominator = plan_->sar_denominator;
        } else {
            inner_->get_sar(numerator, denominator);
        }
    }
    int get_video_streams() const override { return inner_->get_video_streams(); }
    int get_width() const override { return plan_ ? plan_->width() : inner_->get_width(); }
    int get_height() const override { return plan_ ? plan_->height() : inner_->get_height(); }
    int get_audio_streams() const override { return inner_->get_audio_streams(); }
    double get_duration() override {
        if (!options_.changes_frame_rate()) return inner_->get_duration();
        return input_type::get_duration();
    }
    property_list properties() const override { return properties_; }
    media_tags tags() const override { return inner_->tags(); }

    // Gives output frame k, or empty on failure. Where sound is cut anew, an input frame need not
    // give exactly one output frame, so the loop pumps until the front of the queue is at k or
    // later. A later front, or an ended stream, means k was not made, and a silent frame takes its
    // place.
    frame_ptr fetch() override {
        const int k = get_position();
        if (k < 0 || k >= frames_) {
            brevane::set_refusal("frame " + std::to_string(k) + " is outside the input's " + std::to_string(frames_));
            return {};
        }
        // Frame for frame: only the pictures change, and each is shaped alone.
        if (!stage_options_.reshapes_sound()) {
            // This path seeks on each call and leaves started_ and the two counters alone, so it
            // needs no restart whatever the order of positions.
            inner_->seek(k, false);
            const frame_ptr frame = inner_->fetch();
            if (!frame || !engine_.push(frame)) return {};
            const frame_ptr made = engine_.made().back();
            // Nothing on this path reads the queue again; left alone, it would keep a frame for
            // each fetch.
            engine_.made().clear();
            return made;
        }
        if (!reaches(k)) restart(k);
        while (true) {
            std::deque<frame_ptr>& made = engine_.made();
            while (!made.empty() && made.front()->get_position() < k) made.pop_front();
            if (!made.empty()) {
                // Made afresh for the caller; the stage keeps its own for a second fetch.
                return made.front()->get_position() == k ? frame_ptr(new frame_type(*made.front())) : silent(k);
            }
            if (ended_) return silent(k);
            if (!pump()) return {};
        }
    }

private:
    // A frame the stream did not come to (the sound ended a sample early).
    frame_ptr silent(int k) {
        frame_ptr frame(new frame_type);
        frame->set_position(k);
        frame->set_pts(k / fps());
        frame->set_duration(1.0 / fps());
        return frame;
    }

    // Whether reading on gets to k without a restart. Frames before the front of the queue are
    // gone, and k may lie at most twice ahead_limit() past next_output_: at 25 fps the limit is
    // 100, so 200 frames. The const_cast is there only to look at the queue.
    bool reaches(int k) const {
        if (!started_) return false;
        const std::deque<frame_ptr>& made = const_cast<frame_transform&>(engine_).made();
        const int first = made.empty() ? next_output_ : made.front()->get_position();
        return k >= first && k <= next_output_ + 2 * std::max(1, ahead_limit());
    }

    int ahead_limit() const {
        // Decoding on is cheaper than a restart for a few seconds of frames.
        return static_cast<int>(std::min(fps() * 4.0, 500.0));
    }

    // Input frame k at the input's own rate covers samples from this one.
    std::int64_t block_start(std::int64_t k) const {
        // At 48000 Hz and 30000/1001 fps a frame lasts 1601.6 samples: frame 1 starts at sample
        // 1601 and frame 5 at 8008. Working from k each time, rather than adding up block lengths,
        // keeps the rounding from building up.
        return floor_div(static_cast<__int128>(k) * in_rate_ * in_fps_denominator_, in_fps_numerator_);
    }
    // Rounding down can name the frame before the one that holds the sample: in the 1601.6 case
    // sample 1601 gives frame 0, though block 1 starts there. For restart that only means reading
    // one frame earlier.
    std::int64_t frame_of_sample(std::int64_t sample) const {
        if (in_rate_ <= 0) return 0;
        return floor_div(static_cast<__int128>(sample) * in_fps_numerator_,
                         static_cast<__int128>(in_rate_) * in_fps_denominator_);
    }

    // The last input frame whose start rounds to output frame k or before:
    // the one output frame k shows.
    std::int64_t shown_in(std::int64_t k) const {
        const int rn = stage_options_.fps_numerator, rd = stage_options_.fps_denominator;
        // Input frame i qualifies while its start, counted in output frames, is below k + 1/2, so
        // the answer is top / bottom rounded up, less one. From 50 to 25 fps with k = 3, top is
        // 350 and bottom 50, which gives 7 - 1 = 6; frame 7 starts at 3.5 and already rounds to 4.
        const __int128 top = static_cast<__int128>(2 * k + 1) * in_fps_numerator_ * rd;
        const __int128 bottom = static_cast<__int128>(2) * in_fps_denominator_ * rn;
        return std::max<std::int64_t>(floor_div(top + bottom - 1, bottom) - 1, 0);
    }

    // Chooses the input frame to read from so that output k can be made: the earlier of what the
    // picture needs and what the sound needs. Frames made on the way to k are dropped by fetch.
    void restart(int k) {
        std::int64_t first = k;
        const bool retiles = stage_options_.changes_frame_rate();
        const int rn = stage_options_.fps_numerator, rd = stage_options_.fps_denominator;
        if (retiles && inner_->has_video()) first = shown_in(k);
        if (inner_->has_audio() && in_rate_ > 0) {
            const int out_rate = rate_ > 0 ? rate_ : in_rate_;
            std::int64_t out_sample = 0;
            // The first output sample of frame k: at a new frame rate it follows from that rate,
            // otherwise from the input's own block, scaled to the output rate.
            if (retiles) out_sample = floor_div(static_cast<__int128>(k) * out_rate * rd, rn);
            else out_sample = floor_div(static_cast<__int128>(block_start(k)) * out_rate, in_rate_);
            std::int64_t in_sample = floor_div(static_cast<__int128>(out_sample) * in_rate_, out_rate);
            // The quotient is the number of input samples after which both rates line up again:
            // 160 from 48000 to 44100 Hz. At 25 fps a seek to frame 100 starts from sample 192000
            // - 8352 = 183648, which lies in input frame 95.
            if (out_rate != in_rate_) in_sample -= resampler_lead + in_rate_ / std::gcd(in_rate_, out_rate);
            first = std::min(first, std::max<std::int64_t>(frame_of_sample(std::max<std::int64_t>(in_sample, 0)), 0));
        }
        // A k past the last input frame still leaves that frame to be read, and an input without
        // frames gives 0.
        first = std::min<std::int64_t>(first, std::max(0, inner_->get_frames() - 1));
        next_input_ = static_cast<int>(first);
        // The start sample is worked out from the same frame as next_input_, so the two must
        // change together.
        engine_.restart(0.0, block_start(first));
        started_ = true;
        ended_ = false;
        // Nothing is made yet, so k itself counts as the next output; reaches and the skip in pump
        // read it before the first push.
        next_output_ = k;
    }

    // One step: feeds one input frame or, past the last, finishes the engine. True does not
    // promise a new frame in the queue, which is why fetch loops; false is a failure. fetch looks
    // at ended_ first, so a finished engine is not finished again before a restart.
    bool pump() {
        if (next_input_ >= inner_->get_frames()) {
            if (!engine_.finish()) return false;
            ended_ = true;
            return true;
        }
        // Pictures alone: the frames a lower rate drops are never fetched.
        if (stage_options_.changes_frame_rate() && inner_->has_video() && !inner_->has_audio())
            next_input_ = static_cast<int>(std::min<std::int64_t>(
                std::max<std::int64_t>(next_input_, shown_in(next_output_)), inner_->get_frames() - 1));
        // For pictures alone next_input_ may just have jumped: from 50 to 10 fps with output 1
        // due, reading goes straight to input frame 7, which starts at 1.4 output frames.
        inner_->seek(next_input_, false);
        // Cleared so that a reason left by an earlier call does not pass for this fetch's when it
        // gives no frame.
        brevane::clear_refusal();
        const frame_ptr frame = inner_->fetch();
        if (!frame) return false;
        ++next_input_;
        if (!engine_.push(frame)) return false;
        // This stays one past the newest frame made, even after fetch has dropped that frame from
        // the queue.
        if (!engine_.made().empty()) next_output_ = engine_.made().back()->get_position() + 1;
        return true;
    }

    // Must stay declared before engine_, whose initializer asks inner_ for has_video(): members
    // are initialized in the order of declaration.
    input_ptr inner_;
    // options_ is what was asked for and sets the reported frame rate; stage_options_ is what the
    // engine still has to do, without size and pixel format when the inner input took them over.
    transform_options options_, stage_options_;
    std::optional<picture_plan> plan_;
    int frames_, rate_, channels_;
    int in_fps_numerator_ = 1, in_fps_denominator_ = 1, in_rate_ = 0;
    property_list properties_;
    frame_transform engine_;
    bool started_ = false, ended_ = false;
    int next_input_ = 0, next_output_ = 0;
};

// Works in push order with no seeking or frame count; whatever the engine has made after a push
// goes on to inner_ at once.
class transforming_store : public store_type {
public:
    transforming_store(store_ptr inner, const transform_options& options) : inner_(std::move(inner)), options_(options) {}

    bool init() override { return inner_->init(); }
    bool push(frame_ptr frame) override {
        if (!frame) return false;
        // Without a push there is no engine, a case complete() allows for.
        if (!engine_) engine_.reset(new frame_transform(options_, static_cast<bool>(frame->get_image())));
        if (!engine_->push(frame)) return false;
        return hand_on();
    }
    bool set_tags(const media_tags& tags) override { return inner_->set_tags(tags); }
    frame_ptr flush() override { return inner_->flush(); }
    void complete() override {
        if (engine_) {
            // If draining fails, the inner store is left uncompleted.
            if (!engine_->finish() || !hand_on()) return;
        }
        inner_->complete();
    }
    bool empty() override { return inner_->empty(); }

private:
    bool hand_on() {
        std::deque<frame_ptr>& made = engine_->made();
        while (!made.empty()) {
            const frame_ptr frame = made.front();
            // Taken off before the push, so a frame the store refuses is not offered again.
            made.pop_front();
            // A refusal counts only for a frame with a picture or sound; a refused frame with
            // neither is passed over and the rest still go on.
            if (!inner_->push(frame) && (frame->get_image() || frame->get_audio())) return false;
        }
        return true;
    }

    store_ptr inner_;
    transform_options options_;
    std::unique_ptr<frame_transform> engine_;
};

}  // namespace

bool prepare_input(const input_ptr& input, const transform_options& options, transform_options& stage,
                   std::optional<picture_plan>& plan) {
    if (!input) return brevane::refuse("no input to transform");
    if (!check_options(options)) return false;
    stage = options;
    plan.reset();
    if (options.changes_pictures() && input->has_video()) {
        int sar_numerator = 1, sar_denominator = 1;
        input->get_sar(sar_numerator, sar_denominator);
        picture_plan made;
        if (!picture_plan::make(options, input->get_width(), input->get_height(), sar_numerator, sar_denominator, made))
            return false;
        plan = made;
        // Only a plain scale or format change is handed over. A crop comes before the scale and a
        // pad between scale and conversion, so with either of them the stage does all the steps
        // itself. The cast gives null for an input without this interface.
        auto* shaping = dynamic_cast<picture_shaping*>(input.get());
        if (shaping && !made.crop && !made.pad && !made.changes_nothing() &&
            shaping->shape_pictures(made.scaled_width, made.scaled_height, made.pixel_format, made.sar_numerator,
                                    made.sar_denominator)) {
            // Left set, these would make the stage shape pictures the input has already shaped.
            // The plan stays, as it still describes the result.
            stage.width = stage.height = 0;
            stage.pixel_format.clear();
        }
    }
    const std::int64_t in_channels = number_property(input->properties(), "audio.channels");
    const std::int64_t in_rate = number_property(input->properties(), "audio.sample_rate");
    // An unknown rate or count is -1 and passes through min unchanged; large figures are capped
    // before they are narrowed to int.
    const int out_rate = options.rate ? options.rate : static_cast<int>(std::min<std::int64_t>(in_rate, INT_MAX));
    const int out_channels = options.channels ? options.channels : static_cast<int>(std::min<std::int64_t>(in_channels, 64));
    if (input->has_audio() && !frame_transform::block_fits(out_rate, out_channels, options)) return false;
    // An unknown channel count is not refused here, as there is nothing to look up.
    if (options.channels != 0 && in_channels > 0 && !can_mix(static_cast<int>(in_channels), options.channels))
        return brevane::refuse("sound of " + std::to_string(in_channels) + " channels is not mixed to " +
                               std::to_string(options.channels) + " (only to and from mono and stereo)");
    return true;
}

input_ptr transformed(const input_ptr& input, const transform_options& options) {
    // The input is asked to shape its own pictures: it is the made input's from now on.
    if (!input) return brevane::refused("no input to transform");
    if (!check_options(options)) return {};
    if (options.changes_nothing()) return input;
    // Frames here are made by position, and counted up front.
    if (!input->frames_known())
        return brevane::refused("'" + brevane::to_string(input->get_uri()) +
                                "' is read as it comes: its frames are changed by a stage they are pushed into, not here");
    transform_options stage;
    std::optional<picture_plan> plan;
    // Comes after the early returns because it may change how the input makes its pictures, which
    // must not happen when that input is handed back as it was.
    if (!prepare_input(input, options, stage, plan)) return {};
    const property_list properties = input->properties();
    const std::int64_t in_rate = number_property(properties, "audio.sample_rate");
    std::int64_t frames = std::max(input->get_frames(), 0);
    if (options.changes_frame_rate()) {
        int numerator = 1, denominator = 1;
        input->get_fps(numerator, denominator);
        if (numerator <= 0 || denominator <= 0) numerator = denominator = 1;
        const std::int64_t rn = options.fps_numerator, rd = options.fps_denominator;
        const std::int64_t samples = number_property(properties, "audio.samples");
        if (!input->has_video() && samples >= 0 && in_rate > 0) {
            // Frames tile the sound: as many as start before its end.
            const __int128 top = static_cast<__int128>(samples) * rn, bottom = static_cast<__int128>(in_rate) * rd;
            // Rounded up, so a part of a frame counts: 48001 samples at 48000 Hz and 25 fps fill
            // 25 frames and begin a 26th.
            frames = static_cast<std::int64_t>((top + bottom - 1) / bottom);
        } else {
            // The end of the last frame, in output frames, rounded to the nearest.
            const __int128 top = static_cast<__int128>(2 * frames) * denominator * rn + static_cast<__int128>(numerator) * rd;
            // The added half makes halves round up: 5 frames at 50 fps end at output frame 2.5 for
            // 25 fps; top is 300, bottom 100, and the count is 3.
            frames = static_cast<std::int64_t>(top / (static_cast<__int128>(2) * numerator * rd));
        }
        // Has to be tested before the count is narrowed to int for the constructor.
        if (frames > INT_MAX)
            return brevane::refused("at " + std::to_string(options.fps_numerator) + "/" +
                                    std::to_string(options.fps_denominator) +
                                    " frames per second the input has more frames than a frame count holds");
    }
    return input_ptr(new transformed_input(input, options, stage, plan, static_cast<int>(frames), options.rate,
                                           options.channels));
}

store_ptr transforming(const store_ptr& store, const transform_options& options) {
    if (!store) return brevane::refused("no store to transform for");
    if (!check_options(options)) return {};
    if (options.changes_nothing()) return store;
    return store_ptr(new transforming_store(store, options));
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
