#pragma once
/// @file
/// The transform stage in front of an input, and behind a store.
///
///     cv::transform_options options;
///     options.width = 640;                      // 640 x (in proportion, even)
///     options.rate = 44100;
///     const cv::input_ptr small = cv::transformed(cv::open_input("movie.mp4"), options);
///
/// The input made is an input like any other: get_frames, get_fps,
/// get_width, get_height and get_sar tell what comes out, seek and fetch
/// reach every frame. Frames are made as frame_transform.hpp says. An input
/// that makes its pictures itself at another size (picture_shaping.hpp) is
/// asked to, where no crop or pad comes first, so the ffmpeg input scales
/// its YUV pictures in the one step `ffmpeg -vf scale` takes.
///
/// Reading in order costs one pass over the input; a seek elsewhere starts
/// the stage again a little before the frame (resampled sound a few
/// thousand samples before, so that it equals the sound of a run from the
/// start). The input's own frame count at its own rate is taken as where
/// its frames and samples lie (frame k at k / fps, its block from sample
/// floor(k rate / fps)), as the inputs of this project deliver them.
#include "corvane/cv/input_type.hpp"
#include "corvane/cv/store_type.hpp"
#include "corvane/transform/export.hpp"
#include "corvane/transform/picture_plan.hpp"
#include "corvane/transform/transform_options.hpp"

namespace vesk {
namespace corvane {
namespace cv {

/// The input changed by the options, or empty with the reason recorded
/// (cv::last_error()) when an option is out of range or does not fit the
/// input (a crop outside its pictures, channels the table does not mix),
/// before any frame is read. Options that change nothing give the input itself.
/// The input given belongs to the one made: an input that shapes its own
/// pictures has been asked to, so read through the made one only.
CORVANE_TRANSFORM_EXPORT input_ptr transformed(const input_ptr& input, const transform_options& options);

/// What an input is asked before a stage reads it: the picture plan for its
/// pictures (none without video or picture options), checked against it (a
/// crop outside, channels the table does not mix: false with the reason
/// recorded), and whether it makes its pictures at that size itself
/// (picture_shaping.hpp). stage is set to the options the stage still
/// applies on its own: the options, without size and pixel format when the
/// input took them.
CORVANE_TRANSFORM_EXPORT bool prepare_input(const input_ptr& input, const transform_options& options,
                                            transform_options& stage, std::optional<picture_plan>& plan);

/// A store whose pushed frames are changed by the options before they reach
/// store; complete() pushes what the stage still holds, then completes
/// store. Empty with the reason recorded when an option is out of range.
/// Whether the stream carries pictures is taken from the first frame pushed.
CORVANE_TRANSFORM_EXPORT store_ptr transforming(const store_ptr& store, const transform_options& options);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
