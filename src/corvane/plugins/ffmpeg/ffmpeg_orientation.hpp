#pragma once
// How a video stream's display matrix turns its pictures upright, as the
// ffmpeg command's autorotation reads it: the angle is
// -round(av_display_rotation_get) brought into [0, 360); about 90° and 270°
// transpose (vf_transpose's clock, cclock, or with a flip, by the matrix's
// sign), about 180° flips horizontally and/or vertically, about 0° flips
// vertically when the matrix does. Only a matrix that maps the axes onto
// the axes (a quarter turn, a flip, or both, at any scale) is applied; a
// shear, a perspective or another angle is not, and the pictures are given
// as stored with the reason.
#include "corvane/cv/properties.hpp"
#include "ffmpeg_handles.hpp"

#include <cstdint>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

class picture_converter;

struct picture_orientation {
    bool transpose = false;        // rows become columns
    bool reverse_rows = false;     // the stored rows read from the bottom
    bool reverse_columns = false;  // the stored columns read from the right
    int rotation = 0;              // degrees the display turns the picture clockwise: 0, 90, 180, 270
    bool flip = false;             // and mirrors it

    bool identity() const { return !transpose && !reverse_rows && !reverse_columns; }
};

// The orientation of a display matrix (9 values, 16.16 and 2.30 fixed point,
// as FFmpeg keeps it); false with the reason when it is not one to apply.
bool orientation_of(const std::int32_t* matrix, picture_orientation& orientation, std::string& reason);

// The stream's display matrix side data, or null.
const std::int32_t* display_matrix_of(const AVStream& stream);

// Whether frames of the pixel format can be turned so (not a bitstream,
// palette or hardware format, and for a transpose chroma subsampled alike
// both ways, as vf_transpose asks).
bool can_orient(AVPixelFormat format, const picture_orientation& orientation);

// The frame turned into out (whose buffers are made again when the size or
// format differ); false with the reason recorded.
bool orient_frame(const AVFrame& in, const picture_orientation& orientation, frame_handle& out);

// What the input tells of it: video.rotation (degrees clockwise) and
// video.flip (1: mirrored) when the stream has a display matrix to apply,
// video.upright (1 when the pictures are given turned, 0 as stored) and
// video.orientation_note, why a matrix is not applied.
property_list orientation_properties(const picture_orientation& orientation, bool has_matrix, bool applied,
                                     const std::string& note);

// Tells the converter to turn the stream's pictures upright when wanted and
// they can be (width and height, and the sample aspect ratio, swapped for a
// quarter turn); the orientation properties, with the reason when the
// pictures are given as stored.
property_list turn_upright(const AVStream& stream, bool wanted, picture_converter& converter, int& width,
                           int& height, AVRational& sar);

// A display matrix that turns the pictures `degrees` clockwise (0, 90, 180, 270).
void set_display_rotation(std::int32_t* matrix, int degrees);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
