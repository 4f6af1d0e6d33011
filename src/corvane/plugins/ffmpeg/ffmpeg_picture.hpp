#pragma once
// Decoded video frames as our pictures, converted by libswscale with the
// settings the ffmpeg command uses for `-pix_fmt rgb24`, so that every
// picture equals its frame there byte for byte:
//   - the bicubic scaler flags (SWS_BICUBIC; at the same size only the
//     chroma upsampling uses them), nothing else;
//   - the YCbCr matrix the frame declares (BT.601 when it declares none);
//   - the input range the frame declares (limited unless it says full, or
//     its pixel format is a full-range one), full-range RGB out.
// libswscale's fast YUV-to-RGB routines leave the last pixels of a row
// unwritten unless the row pitch is a multiple of 32 bytes; pictures whose
// rows are not are converted into an aligned frame first and copied.
#include "ffmpeg_handles.hpp"
#include "ffmpeg_orientation.hpp"
#include "tessane/image.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

// The FFmpeg pixel format whose bytes are laid out as those of our format
// (r8g8b8: RGB24, b8g8r8a8: BGRA, l8: GRAY8), or AV_PIX_FMT_NONE: the one
// mapping between the two, for pictures decoded and pictures encoded. (No
// FFmpeg format of this build holds r32g32b32f's interleaved floats.)
AVPixelFormat same_layout_format(const std::wstring& pixel);

class picture_converter {
public:
    // The pixel format names a picture can have: r8g8b8, b8g8r8a8, l8 and
    // r32g32b32f (linear in the stream's values, 0 to 1).
    static bool known(const std::string& pixel);

    // True when a picture of the format and size may be made under the image
    // library's picture limit (ts::set_max_picture_bytes); otherwise false
    // with the reason recorded.
    static bool fits(const std::string& pixel, int width, int height);

    explicit picture_converter(std::string pixel) : pixel_(std::move(pixel)) {}
    const std::string& pixel() const { return pixel_; }

    // Pictures from now on are width x height (0 x 0: the frame's own size),
    // scaled in the conversion's one step as `ffmpeg -vf scale=W:H` scales:
    // bicubic, with the MPEG-2 chroma siting its scale filter gives 4:2:0.
    void scale_to(int width, int height) {
        target_width_ = width;
        target_height_ = height;
        scaler_.reset();
    }
    void set_pixel(std::string pixel) {
        pixel_ = std::move(pixel);
        scaler_.reset();
    }
    int target_width() const { return target_width_; }
    int target_height() const { return target_height_; }

    // Frames are turned upright so before they are converted (and scaled:
    // the size asked is the upright one), as the ffmpeg command turns them.
    void orient(const picture_orientation& orientation) { orientation_ = orientation; }
    const picture_orientation& orientation() const { return orientation_; }

    // The frame as a picture; empty with the reason recorded.
    tessane::ts::picture_ptr convert(const AVFrame& frame);

private:
    tessane::ts::picture_ptr convert_upright(const AVFrame& frame);
    bool prepare(const AVFrame& frame, AVPixelFormat target);

    std::string pixel_;
    sws_handle scaler_;
    int width_ = 0, height_ = 0, format_ = -1, colorspace_ = -1, range_ = -1;
    int target_width_ = 0, target_height_ = 0;
    frame_handle aligned_;
    picture_orientation orientation_;
    frame_handle oriented_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
