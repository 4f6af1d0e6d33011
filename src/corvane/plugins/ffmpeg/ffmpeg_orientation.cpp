/*
 * Reads a stream's display matrix, reduces it to a transpose and two reversals, and moves pixels
 * accordingly. turn_upright decides once per stream: it interprets the matrix, asks whether the
 * pixel format can be turned, hands the orientation to the converter and adjusts the caller's size
 * and aspect ratio. orient_frame does the work on a frame, mapping each output pixel back to its
 * stored one. A non-empty note means that the pictures stay as stored, and it travels out with the
 * properties.
 */
#include "ffmpeg_orientation.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_log.hpp"
#include "ffmpeg_picture.hpp"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Whether the 2x2 part maps each axis onto an axis, alike in scale: a
// quarter turn and/or a flip, without shear, squeeze or perspective.
bool maps_axes_onto_axes(const std::int32_t* m) {
    // These two entries carry perspective and must be 0; m[8] is the overall scale.
    if (m[2] != 0 || m[5] != 0 || m[8] == 0) return false;
    const bool straight = m[1] == 0 && m[3] == 0 && m[0] != 0 && m[4] != 0;
    const bool crossed = m[0] == 0 && m[4] == 0 && m[1] != 0 && m[3] != 0;
    if (!straight && !crossed) return false;
    const double a = std::fabs(static_cast<double>(straight ? m[0] : m[1]));
    const double b = std::fabs(static_cast<double>(straight ? m[4] : m[3]));
    // Both scales may differ by a thousandth of the larger: 65536 and 65500 pass (36 against about
    // 65), 65536 and 65000 do not.
    return std::fabs(a - b) <= std::max(a, b) / 1000;
}

}  // namespace

const std::int32_t* display_matrix_of(const AVStream& stream) {
    size_t size = 0;
    // The result points into the stream's side data, so it must not outlive the stream. Data too
    // short for nine values counts as no matrix.
    const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= 9 * sizeof(std::int32_t) ? reinterpret_cast<const std::int32_t*>(data) : nullptr;
}

bool orientation_of(const std::int32_t* m, picture_orientation& o, std::string& reason) {
    o = picture_orientation{};
    if (!m) return true;
    if (!maps_axes_onto_axes(m)) {
        reason = "the display matrix is not a quarter turn or a flip (a shear, a squeeze or another angle); "
                 "pictures are given as stored";
        return false;
    }
    // FFmpeg gives the angle counterclockwise, so the sign is turned to make it clockwise.
    double theta = -std::round(av_display_rotation_get(m));
    // Brings the whole-degree angle into 0 to 359. For -90 the floor is -1, which gives 270; the
    // 0.9 is less than one degree and so does not move a whole number across the boundary.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    const auto near = [&](double degrees) { return std::fabs(theta - degrees) < 1.0; };
    if (near(90)) {
        o.transpose = true;
        o.rotation = 90;
        o.flip = m[3] > 0;            // cclock_flip
        o.reverse_rows = !o.flip;     // clock
    } else if (near(180)) {
        // A lone horizontal flip also reads as 180 degrees, so the signs decide: both negative is
        // a half turn, only m[0] negative is a mirror with rotation 0.
        o.reverse_columns = m[0] < 0;  // hflip
        o.reverse_rows = m[4] < 0;     // vflip
        o.rotation = o.reverse_rows ? 180 : 0;
        o.flip = o.reverse_rows != o.reverse_columns;
    } else if (near(270)) {
        o.transpose = true;
        o.rotation = 270;
        o.flip = m[3] < 0;            // clock_flip
        o.reverse_columns = true;     // cclock, and clock_flip
        o.reverse_rows = o.flip;
    } else if (m[4] < 0) {
        // A vertical flip equals a half turn plus a mirror, which is how rotation and flip report
        // it.
        o.reverse_rows = true;  // vflip
        o.rotation = 180;
        o.flip = true;
    }
    return true;
}

bool can_orient(AVPixelFormat format, const picture_orientation& o) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) return false;
    const int planes = av_pix_fmt_count_planes(format);
    // Packed pixels that share chroma (YUYV) have no whole pixel to move.
    if (planes == 1 && (d->log2_chroma_w || d->log2_chroma_h) && d->nb_components > 1) return false;
    // The output keeps the pixel format, so a transpose needs equal subsampling both ways: 4:2:0
    // can be turned, 4:2:2 cannot.
    return !o.transpose || d->log2_chroma_w == d->log2_chroma_h;
}

bool orient_frame(const AVFrame& in, const picture_orientation& o, frame_handle& out) {
    const auto format = static_cast<AVPixelFormat>(in.format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || !can_orient(format, o)) {
        const char* name = av_get_pix_fmt_name(format);
        return brevane::refuse(std::string("pictures of pixel format ") + (name ? name : "unknown") +
                               " cannot be turned upright");
    }
    const int width = o.transpose ? in.height : in.width, height = o.transpose ? in.width : in.height;
    // A matching frame is reused and its pixels overwritten, so the caller must be done with the
    // previous picture.
    if (!out || out->width != width || out->height != height || out->format != in.format) {
        out.reset(av_frame_alloc());
        if (!out) return brevane::refuse("no memory for a turned picture");
        out->format = in.format;
        out->width = width;
        out->height = height;
        const int error = av_frame_get_buffer(out.get(), 64);
        if (error < 0) {
            // Size and format are already set, so without this the next call would take the frame
            // without buffers for a reusable one.
            out.reset();
            return refuse_ffmpeg("no memory for a turned picture", error);
        }
    }
    av_frame_copy_props(out.get(), &in);
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        // Bytes from one pixel to the next in this plane. The whole step is moved at once, so
        // interleaved components, such as the chroma pair of NV12, stay together.
        int step = 0;
        for (int c = 0; c < d->nb_components; ++c)
            if (d->comp[c].plane == p) step = d->comp[c].step;
        if (step <= 0) continue;
        // Planes 1 and 2 of planar RGB are full size, as is an alpha plane in position 3.
        const bool chroma = (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        // Rounds up, so a width of 5 halved gives 3 chroma columns.
        const int in_w = chroma ? AV_CEIL_RSHIFT(in.width, d->log2_chroma_w) : in.width;
        const int in_h = chroma ? AV_CEIL_RSHIFT(in.height, d->log2_chroma_h) : in.height;
        const int out_w = o.transpose ? in_h : in_w, out_h = o.transpose ? in_w : in_h;
        const std::ptrdiff_t in_pitch = in.linesize[p], out_pitch = out->linesize[p];
        for (int y = 0; y < out_h; ++y) {
            std::uint8_t* row = out->data[p] + y * out_pitch;
            for (int x = 0; x < out_w; ++x) {
                // Finds the stored pixel for output (x, y). For a 4x2 picture turned clockwise,
                // output (0, 0) starts as row 0, column 0; reversing the rows makes it row 1, so
                // the bottom left pixel lands at the top left.
                int row_in = o.transpose ? x : y, column_in = o.transpose ? y : x;
                if (o.reverse_rows) row_in = in_h - 1 - row_in;
                if (o.reverse_columns) column_in = in_w - 1 - column_in;
                std::memcpy(row + static_cast<std::ptrdiff_t>(x) * step,
                            in.data[p] + row_in * in_pitch + static_cast<std::ptrdiff_t>(column_in) * step,
                            static_cast<std::size_t>(step));
            }
        }
    }
    return true;
}

property_list orientation_properties(const picture_orientation& o, bool has_matrix, bool applied,
                                     const std::string& note) {
    property_list list;
    if (has_matrix && note.empty()) {
        list.push_back({"video.rotation", std::to_string(o.rotation)});
        list.push_back({"video.flip", o.flip ? "1" : "0"});
    }
    // A matrix that changes nothing reports 0 here, even when turning was wanted.
    list.push_back({"video.upright", applied && !o.identity() ? "1" : "0"});
    if (!note.empty()) list.push_back({"video.orientation_note", note});
    return list;
}

// For 90 this makes m[1] positive and m[3] negative, which orientation_of reads back as rotation
// 90 without a flip.
void set_display_rotation(std::int32_t* matrix, int degrees) { av_display_rotation_set(matrix, degrees); }

property_list turn_upright(const AVStream& stream, bool wanted, picture_converter& converter, int& width, int& height,
                           AVRational& sar) {
    const std::int32_t* matrix = display_matrix_of(stream);
    picture_orientation upright;
    std::string note;
    // When orientation_of fails it has filled note itself, and the format is not asked about.
    if (orientation_of(matrix, upright, note) && !can_orient(static_cast<AVPixelFormat>(stream.codecpar->format), upright)) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream.codecpar->format));
        note = std::string("pictures of pixel format ") + (name ? name : "unknown") + " are not turned; they are given as stored";
    }
    const bool applied = wanted && note.empty() && !upright.identity();
    if (applied) {
        converter.orient(upright);
        if (upright.transpose) {
            std::swap(width, height);
            // 4:3 becomes 3:4; an unknown ratio, with numerator 0, is left alone.
            if (sar.num > 0) sar = av_inv_q(sar);
        }
    }
    return orientation_properties(upright, matrix != nullptr, applied, note);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
