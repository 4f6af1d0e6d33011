#pragma once
/// @file
/// What the transform stage changes on the way from an input to a store:
/// picture size, crop, pad and pixel format, frame rate, sample rate and
/// channel count. A field left at its default keeps what the frames carry.
///
/// Pictures are cropped, then scaled, then padded, then converted. Sound is
/// mixed to the channel count (channel_mix.hpp), then resampled.
#include "corvane/transform/export.hpp"

#include <optional>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

/// A window of width x height pixels whose top left pixel is (x, y).
struct picture_rectangle {
    int width = 0, height = 0, x = 0, y = 0;
};

struct CORVANE_TRANSFORM_EXPORT transform_options {
    /// The picture size after the crop. With one side 0 the other is kept in
    /// proportion to the (cropped) picture and rounded to an even number, as
    /// `ffmpeg -vf scale=W:-2` does: the sample aspect ratio changes so that
    /// the displayed shape stays. Both 0 keeps the size.
    int width = 0, height = 0;
    std::optional<picture_rectangle> crop;
    /// The canvas the scaled picture is placed on (black), and where.
    std::optional<picture_rectangle> pad;
    /// L"r8g8b8", L"b8g8r8a8", L"l8", L"r32g32b32f"; empty keeps the format.
    std::wstring pixel_format;
    /// Frames per second of the output, frames dropped and repeated as
    /// `ffmpeg -vf fps=R` chooses them; 0 keeps the frames and their times.
    int fps_numerator = 0, fps_denominator = 1;
    /// Sample frames per second; 0 keeps the rate.
    int rate = 0;
    /// Channels; 0 keeps the count.
    int channels = 0;
    /// "" (libswresample's default resampler, as `ffmpeg -ar` resamples) or "soxr".
    std::string resampler;
    /// L"pcm16", L"pcm32" or L"float32" (cv::convert_block's rules); empty
    /// keeps the blocks' own. Sound that is mixed, resampled or cut to a new
    /// frame rate goes through the stage as pcm16 and is converted after.
    std::wstring sample_format;

    bool changes_pictures() const;
    bool changes_frame_rate() const { return fps_numerator != 0; }
    bool changes_sound() const { return rate != 0 || channels != 0 || !sample_format.empty(); }
    /// Whether the sound passes through the stage's 16-bit path (mixed, resampled or cut again).
    bool reshapes_sound() const { return rate != 0 || channels != 0 || fps_numerator != 0; }
    bool changes_nothing() const { return !changes_pictures() && !changes_frame_rate() && !changes_sound(); }
};

/// Highest sample rate and frame rate taken, and most channels.
constexpr int highest_rate = 1000000;
constexpr int most_channels = 64;

/// True when every figure is in range (sizes 1 and up and within the picture
/// limit, rates 1 .. 10^6, 1 .. 64 channels, a known pixel format and
/// resampler); otherwise false with the reason recorded (cv::last_error()).
CORVANE_TRANSFORM_EXPORT bool check_options(const transform_options& options);

/// The text forms the tool and the Python package take, each false with the
/// reason recorded for anything else:
///   size "1280x720", "1280x" or "x720" (the missing side in proportion);
///   rectangle "W:H:X:Y";
///   frame rate "30", "29.97" or "30000/1001".
CORVANE_TRANSFORM_EXPORT bool parse_size(const std::string& text, int& width, int& height);
CORVANE_TRANSFORM_EXPORT bool parse_rectangle(const std::string& text, picture_rectangle& rectangle);
CORVANE_TRANSFORM_EXPORT bool parse_frame_rate(const std::string& text, int& numerator, int& denominator);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
