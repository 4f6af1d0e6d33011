/*
 * Turns decoded frames into pictures of a named pixel format with libswscale. A frame is first
 * turned upright when an orientation is set, then its format and size are checked, the scaler is
 * reused or rebuilt, and the pixels go either straight into the picture or through an aligned
 * scratch frame. The scaler, the scratch frame and the turned frame are kept from one frame to the
 * next, so one converter works on one frame at a time. A failure gives an empty picture.
 */
#include "ffmpeg_picture.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "ffmpeg_log.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

namespace ts = tessane::ts;

// What libswscale converts to: our layout, or for floats its planar G, B, R
// that interleave_float makes ours.
AVPixelFormat target_of(const std::string& pixel) {
    if (pixel == "r32g32b32f") return AV_PIX_FMT_GBRPF32;
    return same_layout_format(brevane::to_wstring(pixel));
}

// Any name it does not list ends as r32g32b32f, so the name has to be checked first;
// convert_upright does that through target_of.
ts::picture_ptr make(const std::string& pixel, int width, int height) {
    if (pixel == "r8g8b8") return ts::make_picture<ts::r8g8b8>(width, height);
    if (pixel == "b8g8r8a8") return ts::make_picture<ts::b8g8r8a8>(width, height);
    if (pixel == "l8") return ts::make_picture<ts::l8>(width, height);
    return ts::make_picture<ts::r32g32b32f>(width, height);
}

// Interleaves libswscale's planar float G, B, R into our R, G, B rows.
void interleave_float(const AVFrame& planar, ts::picture& picture) {
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        // The picture's pitch counts floats here, so it is added after the cast, while
        // libswscale's linesize counts bytes and is added before it.
        auto* out = reinterpret_cast<float*>(picture.data()) + static_cast<std::ptrdiff_t>(y) * picture.pitch();
        const auto* g = reinterpret_cast<const float*>(planar.data[0] + static_cast<std::ptrdiff_t>(y) * planar.linesize[0]);
        const auto* b = reinterpret_cast<const float*>(planar.data[1] + static_cast<std::ptrdiff_t>(y) * planar.linesize[1]);
        const auto* r = reinterpret_cast<const float*>(planar.data[2] + static_cast<std::ptrdiff_t>(y) * planar.linesize[2]);
        for (int x = 0; x < width; ++x) {
            // The planes come in the order G, B, R, hence r from data[2]. Pixel x = 2 fills
            // out[6], out[7] and out[8].
            out[3 * x] = r[x];
            out[3 * x + 1] = g[x];
            out[3 * x + 2] = b[x];
        }
    }
}

}  // namespace

AVPixelFormat same_layout_format(const std::wstring& pixel) {
    if (pixel == L"r8g8b8") return AV_PIX_FMT_RGB24;
    if (pixel == L"b8g8r8a8") return AV_PIX_FMT_BGRA;
    if (pixel == L"l8") return AV_PIX_FMT_GRAY8;
    // r32g32b32f ends here too, which is why target_of answers for it before asking this function.
    return AV_PIX_FMT_NONE;
}

bool picture_converter::known(const std::string& pixel) { return target_of(pixel) != AV_PIX_FMT_NONE; }

// A pixel takes channels * component_bytes: 1 for l8, 3 for r8g8b8, 4 for b8g8r8a8 and 12 for
// r32g32b32f. An unknown name counts as 3, so this is no check of the name.
bool picture_converter::fits(const std::string& pixel, int width, int height) {
    const int channels = pixel == "l8" ? 1 : pixel == "b8g8r8a8" ? 4 : 3;
    const int component_bytes = pixel == "r32g32b32f" ? 4 : 1;
    const std::int64_t needed = ts::checked_level_bytes(channels, width, height, 1, component_bytes);
    // A negative count is no size at all, so it is refused before the limit is asked.
    if (needed < 0) return brevane::refuse(ts::level_size_refusal(channels * component_bytes, width, height));
    return ts::picture_bytes_allowed(needed, width, height);
}

bool picture_converter::prepare(const AVFrame& frame, AVPixelFormat target) {
    // The target size and pixel format are not compared: scale_to and set_pixel drop the scaler
    // instead, which forces a rebuild here.
    if (scaler_ && frame.width == width_ && frame.height == height_ && frame.format == format_ &&
        frame.colorspace == colorspace_ && frame.color_range == range_)
        return true;
    const auto source = static_cast<AVPixelFormat>(frame.format);
    const int width = target_width_ > 0 ? target_width_ : frame.width;
    const int height = target_height_ > 0 ? target_height_ : frame.height;
    // A new context is needed for each change, because the sizes and formats must be set before
    // sws_init_context.
    scaler_.reset(sws_alloc_context());
    bool made = static_cast<bool>(scaler_);
    if (made) {
        SwsContext* s = scaler_.get();
        av_opt_set_int(s, "srcw", frame.width, 0);
        av_opt_set_int(s, "srch", frame.height, 0);
        av_opt_set_int(s, "src_format", source, 0);
        av_opt_set_int(s, "dstw", width, 0);
        av_opt_set_int(s, "dsth", height, 0);
        av_opt_set_int(s, "dst_format", target, 0);
        av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
        // ffmpeg's scale filter sites 4:2:0 chroma as MPEG-2 does when it scales.
        if (source == AV_PIX_FMT_YUV420P && (width != frame.width || height != frame.height))
            av_opt_set_int(s, "src_v_chr_pos", 128, 0);
        made = sws_init_context(s, nullptr, nullptr) >= 0;
    }
    if (!made) {
        // With no scaler the test at the top fails, so the next frame tries again even if it
        // equals the last good one.
        scaler_.reset();
        const char* name = av_get_pix_fmt_name(source);
        return brevane::refuse(std::string("cannot convert pixel format ") + (name ? name : "unknown") + " to " + pixel_);
    }
    int *inverse = nullptr, *table = nullptr;
    int source_full = 0, target_full = 0, brightness = 0, contrast = 0, saturation = 0;
    // The details are read first so that the target range, brightness, contrast and saturation go
    // back unchanged; only the matrix and the source range are replaced.
    sws_getColorspaceDetails(scaler_.get(), &inverse, &source_full, &table, &target_full, &brightness, &contrast,
                             &saturation);
    const int* coefficients = sws_getCoefficients(frame.colorspace);
    // An unspecified range keeps what libswscale chose for the source format; otherwise JPEG means
    // full and the rest limited.
    if (frame.color_range != AVCOL_RANGE_UNSPECIFIED) source_full = frame.color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(scaler_.get(), coefficients, source_full, coefficients, target_full, brightness, contrast,
                             saturation);
    // Noted only after success, so these fields describe the scaler that is held.
    width_ = frame.width;
    height_ = frame.height;
    format_ = frame.format;
    colorspace_ = frame.colorspace;
    range_ = frame.color_range;
    return true;
}

// The turned frame has its sides already swapped where needed, so the target size is applied to
// the upright picture.
ts::picture_ptr picture_converter::convert(const AVFrame& frame) {
    if (orientation_.identity()) return convert_upright(frame);
    if (!orient_frame(frame, orientation_, oriented_)) return {};
    return convert_upright(*oriented_);
}

ts::picture_ptr picture_converter::convert_upright(const AVFrame& frame) {
    const AVPixelFormat target = target_of(pixel_);
    if (target == AV_PIX_FMT_NONE) {
        brevane::set_refusal("no pixel format " + pixel_);
        return {};
    }
    if (frame.width < 1 || frame.height < 1) {
        brevane::set_refusal("the decoder gave a picture without size");
        return {};
    }
    // Each side falls back by itself: 640 x 0 on a 1920 x 1080 frame gives 640 x 1080. prepare
    // works out the same size and must agree with this.
    const int width = target_width_ > 0 ? target_width_ : frame.width;
    const int height = target_height_ > 0 ? target_height_ : frame.height;
    // The limit is asked first, so that a size too large costs neither a scaler nor a picture.
    if (!fits(pixel_, width, height) || !prepare(frame, target)) return {};
    ts::picture_ptr picture = make(pixel_, width, height);
    if (!picture || picture->size() <= 0) {
        brevane::set_refusal("no memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
        return {};
    }
    const int row_bytes = av_image_get_linesize(target, width, 0);
    const int pitch_bytes = target == AV_PIX_FMT_GBRPF32 ? picture->pitch() * 4 : picture->pitch();
    // An unpadded r8g8b8 row of 1920 pixels is 5760 bytes, 180 * 32, and 1920 is a multiple of 16,
    // so it is written directly. A width of 1000 leaves 8 over 16 and goes through aligned_.
    const bool direct = target != AV_PIX_FMT_GBRPF32 && pitch_bytes % 32 == 0 && width % 16 == 0;
    if (direct) {
        std::uint8_t* planes[4] = {picture->data(), nullptr, nullptr, nullptr};
        int pitches[4] = {pitch_bytes, 0, 0, 0};
        sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, pitches);
        return picture;
    }
    // The scratch frame is kept while size and format stay the same; its old contents do not
    // matter, as the scaler overwrites them.
    if (!aligned_ || aligned_->width != width || aligned_->height != height || aligned_->format != target) {
        aligned_.reset(av_frame_alloc());
        if (!aligned_) return {};
        aligned_->format = target;
        aligned_->width = width;
        aligned_->height = height;
        const int error = av_frame_get_buffer(aligned_.get(), 64);
        if (error < 0) {
            // A frame without buffers would pass the reuse test above next time, so it must not
            // stay.
            aligned_.reset();
            refuse_ffmpeg("no memory for a conversion frame", error);
            return {};
        }
    }
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, aligned_->data, aligned_->linesize);
    if (target == AV_PIX_FMT_GBRPF32) {
        interleave_float(*aligned_, *picture);
        return picture;
    }
    // The two row pitches can differ, so rows are copied one by one, and only the row_bytes that
    // hold pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(picture->data() + static_cast<std::ptrdiff_t>(y) * pitch_bytes,
                    aligned_->data[0] + static_cast<std::ptrdiff_t>(y) * aligned_->linesize[0],
                    static_cast<std::size_t>(row_bytes));
    return picture;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
