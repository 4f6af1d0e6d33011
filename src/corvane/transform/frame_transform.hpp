#pragma once
/// @file
/// The transform stage as a stream: frames go in one after another, the
/// changed frames come out in order (some later, as a frame rate or a
/// resampler needs the frames after them).
///
/// Pictures are shaped as picture_plan.hpp says, the plan made for each size
/// of picture met. With a frame rate R, output frame n starts at n / R and
/// shows the last input frame whose start, in output frames and rounded to
/// the nearest, is at most n (frames dropped and repeated as `ffmpeg -vf
/// fps=R` does), up to the end of the last input frame, rounded alike. Sound
/// is taken as one stream: the blocks in order, mixed and resampled
/// (sound_converter.hpp), and cut again: with a frame rate, output frame n
/// holds samples [floor(n r / R), floor((n + 1) r / R)) at rate r; without
/// one, each frame the resampled span of its own block; the last frame takes
/// what the resampler gives at the end. A stream without pictures gives, at
/// a frame rate, frames tiled from its sound alone.
///
/// Nothing is copied that does not change: without a frame rate and a sound
/// change the frames keep their blocks, and a picture the plan leaves alone
/// is the input's own.
#include "corvane/cv/frame_type.hpp"
#include "corvane/transform/export.hpp"
#include "corvane/transform/picture_plan.hpp"
#include "corvane/transform/sound_converter.hpp"
#include "corvane/transform/transform_options.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_TRANSFORM_EXPORT frame_transform {
public:
    /// video: whether the stream carries pictures (an input's has_video()).
    /// The options must have passed check_options.
    frame_transform(const transform_options& options, bool video);
    ~frame_transform();
    frame_transform(const frame_transform&) = delete;
    frame_transform& operator=(const frame_transform&) = delete;

    /// Without a restart, times are counted from the first frame's and its
    /// block is sample 0.
    /// Starts over: times are counted from origin seconds, and the first
    /// block pushed next starts at sample first_sample of the input's
    /// sound. When resampling, the samples before the next point where
    /// input and output samples meet exactly are left out, so that the
    /// sound after the resampler's start equals the sound of a run from 0.
    void restart(double origin, std::int64_t first_sample);
    /// Takes the next frame; false with the reason recorded when its picture
    /// cannot be shaped or its sound changes rate, layout or format.
    bool push(const frame_ptr& frame);
    /// The end of the stream: what the frame rate and the resampler still hold comes out.
    bool finish();
    /// The frames made so far, oldest first; the caller takes them.
    std::deque<frame_ptr>& made() { return made_; }

    /// The frame with its picture shaped and nothing else changed (no state kept).
    frame_ptr shaped(const frame_ptr& frame);

    /// Output frame of time seconds at numerator / denominator frames per
    /// second: seconds x rate rounded to the nearest, halves up.
    static std::int64_t frame_at(double seconds, int numerator, int denominator);

    /// Most bytes of sound one frame made at a new frame rate may hold.
    static constexpr std::int64_t largest_block_bytes = std::int64_t{1} << 28;
    /// Whether frames at the options' rate hold blocks of sound at rate and
    /// channels within that; false with the reason recorded.
    static bool block_fits(int rate, int channels, const transform_options& options);

private:
    struct pending {
        frame_ptr frame;
        std::int64_t begin = 0, end = 0;  // output samples of its block
        bool sound = false;
    };

    bool take_sound(const frame_ptr& frame, std::int64_t& begin, std::int64_t& end);
    bool shape_into(const frame_ptr& from, frame_ptr& into);
    bool emit_repeat(std::int64_t n);
    void emit_tile(std::int64_t n);
    std::int64_t tile_start(std::int64_t n) const;
    std::int64_t produced_end() const;
    void release(bool at_end);
    audio_ptr cut(std::int64_t begin, std::int64_t end);
    audio_ptr converted(const audio_ptr& block) const;

    transform_options options_;
    bool video_;
    std::optional<picture_plan> plan_;
    bool failed_ = false;

    // The sound stream.
    bool sound_started_ = false, converts_ = false;
    int in_rate_ = 0, in_channels_ = 0, out_rate_ = 0, out_channels_ = 0;
    std::unique_ptr<sound_converter> converter_;
    std::vector<std::int16_t> fifo_;
    std::int64_t fifo_start_ = 0;       // output sample of fifo_[0]
    std::int64_t first_sample_ = 0;     // input sample the first block starts with
    std::int64_t input_position_ = 0;   // input sample the next block starts with
    std::int64_t skip_ = 0;             // input samples still to leave out

    // The frame rate.
    double origin_ = 0.0;
    bool origin_set_ = false;
    frame_ptr held_;
    frame_ptr held_shaped_;
    std::optional<std::int64_t> next_;  // output frame to make next
    double last_end_ = 0.0;
    std::int64_t next_tile_ = -1;

    std::deque<pending> pending_;
    std::deque<frame_ptr> made_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
