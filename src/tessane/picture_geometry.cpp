/*
 * Makes a new size or window of a picture in its own pixel format. Each entry point first runs one
 * shared check of the source, then refuses figures it cannot use, and hands the source back where
 * nothing would change. Scaling and padding write into a fresh picture that has passed the size
 * and limit checks, while a crop rewrites the first plane of a copied picture object and leaves
 * the pixels in place. Scaling keeps one libswscale context per thread; float pictures are split
 * into planes before it and joined again after.
 */
#include "tessane/picture_geometry.hpp"

#include "brevane/refusal.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/pixel_rows.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Doubles as the list of formats handled here: another name gives AV_PIX_FMT_NONE, which usable
// turns into a refusal.
AVPixelFormat scaler_format(const std::wstring& pixel) {
    if (pixel == L"r8g8b8") return AV_PIX_FMT_RGB24;
    if (pixel == L"b8g8r8a8") return AV_PIX_FMT_BGRA;
    if (pixel == L"l8") return AV_PIX_FMT_GRAY8;
    if (pixel == L"r32g32b32f") return AV_PIX_FMT_GBRPF32;
    return AV_PIX_FMT_NONE;
}

picture_ptr blank_like(const picture& source, int width, int height) {
    const std::wstring& pixel = source.format->pixel_format;
    const int channels = source.format->channels;
    // An r32g32b32f picture of 5x2 has 15 floats a row, padded to 16, so 64 bytes a row and 128 in
    // all. A result of -1 must be caught before the limit is asked, because a negative figure
    // would pass that test.
    const std::int64_t bytes = checked_level_bytes(channels, width, height, 1, component_bytes(pixel));
    if (bytes < 0) return brevane::refused(level_size_refusal(channels * component_bytes(pixel), width, height));
    if (!picture_bytes_allowed(bytes, width, height)) return {};
    picture_ptr made;
    // The last branch takes r32g32b32f without testing for it, so callers must have run usable
    // first; a format added to scaler_format needs a branch here too.
    if (pixel == L"r8g8b8") made = make_picture<r8g8b8>(width, height);
    else if (pixel == L"b8g8r8a8") made = make_picture<b8g8r8a8>(width, height);
    else if (pixel == L"l8") made = make_picture<l8>(width, height);
    else made = make_picture<r32g32b32f>(width, height);
    // The picture can exist with too small a buffer, so its size is compared as well before
    // anything is written to it.
    if (!made || made->size() < bytes) return brevane::refused(pool_refusal(bytes));
    return made;
}

// One scaler per thread, kept while the sizes and format stay the same.
struct scaler_cache {
    SwsContext* context = nullptr;
    ~scaler_cache() { sws_freeContext(context); }
};

SwsContext* scaler_for(int source_width, int source_height, int width, int height, AVPixelFormat format) {
    thread_local scaler_cache cache;
    // sws_getCachedContext returns the same context when nothing changed, and otherwise frees it
    // and makes another, so the result must replace the stored pointer, null included.
    cache.context = sws_getCachedContext(cache.context, source_width, source_height, format, width, height, format,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    return cache.context;
}

// Planes libswscale reads and writes: packed rows in place, floats as G, B, R planes.
class scaler_frame {
public:
    scaler_frame(AVPixelFormat format, int width, int height) {
        // One block holds all the planes and data[0] is its start, so that pointer alone is freed
        // later; null there tells the caller that the allocation failed.
        if (av_image_alloc(data, linesize, width, height, format, 64) < 0) data[0] = nullptr;
    }
    ~scaler_frame() { av_freep(&data[0]); }
    // A copy would free the same block twice.
    scaler_frame(const scaler_frame&) = delete;
    scaler_frame& operator=(const scaler_frame&) = delete;

    std::uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
};

// The pitch counts floats, so it is added after the cast: a pitch of 16 moves 64 bytes.
float* float_row(const picture& p, int y) { return reinterpret_cast<float*>(p.data()) + std::int64_t{y} * p.pitch(); }
// linesize counts bytes, so it is added before the cast, unlike the pitch in float_row.
float* plane_row(const scaler_frame& f, int plane, int y) {
    return reinterpret_cast<float*>(f.data[plane] + std::int64_t{y} * f.linesize[plane]);
}

void split_floats(const picture& source, scaler_frame& planes) {
    for (int y = 0; y < source.height(); ++y) {
        const float* in = float_row(source, y);
        float *g = plane_row(planes, 0, y), *b = plane_row(planes, 1, y), *r = plane_row(planes, 2, y);
        for (int x = 0; x < source.width(); ++x, in += 3) {
            r[x] = in[0];
            g[x] = in[1];
            b[x] = in[2];
        }
    }
}

void join_floats(const scaler_frame& planes, picture& target) {
    for (int y = 0; y < target.height(); ++y) {
        float* out = float_row(target, y);
        const float *g = plane_row(planes, 0, y), *b = plane_row(planes, 1, y), *r = plane_row(planes, 2, y);
        for (int x = 0; x < target.width(); ++x, out += 3) {
            out[0] = r[x];
            out[1] = g[x];
            out[2] = b[x];
        }
    }
}

// The format is tested before the rows, because rows_inside_buffer reads through it. A picture
// with a side of 0 passes, so resize tests for that itself.
bool usable(const picture_ptr& source) {
    if (!source || !source->format) return brevane::refuse("no picture");
    if (scaler_format(source->format->pixel_format) == AV_PIX_FMT_NONE)
        return brevane::refuse("no pixel format " + std::string(source->format->pixel_format.begin(),
                                                                 source->format->pixel_format.end()));
    if (!rows_inside_buffer(*source)) return brevane::refuse("the picture's rows lie outside its buffer");
    return true;
}

}  // namespace

picture_ptr resize(const picture_ptr& source, int width, int height) {
    if (!usable(source)) return {};
    if (width < 1 || height < 1) return brevane::refused("a picture cannot be resized to " + size_text(width, height));
    // A volume is not handed back even at its own size, since the result holds just one slice.
    if (width == source->width() && height == source->height() && !source->format->volume) return source;
    if (source->width() < 1 || source->height() < 1)
        return brevane::refused("a picture without pixels cannot be resized");
    picture_ptr target = blank_like(*source, width, height);
    if (!target) return {};
    const AVPixelFormat format = scaler_format(source->format->pixel_format);
    SwsContext* scaler = scaler_for(source->width(), source->height(), width, height, format);
    if (!scaler) return brevane::refused("libswscale cannot scale " + size_text(source->width(), source->height()) +
                                         " to " + size_text(width, height));
    // Float pixels are packed R, G, B while the scaler's format is planar, so they pass through a
    // frame on each side.
    if (format == AV_PIX_FMT_GBRPF32) {
        scaler_frame in(format, source->width(), source->height()), out(format, width, height);
        if (!in.data[0] || !out.data[0]) return brevane::refused("no memory for a scaled picture");
        split_floats(*source, in);
        sws_scale(scaler, in.data, in.linesize, 0, source->height(), out.data, out.linesize);
        join_floats(out, *target);
        return target;
    }
    const std::uint8_t* source_planes[4] = {source->data(), nullptr, nullptr, nullptr};
    // The formats that get here have one byte per component, so a pitch in components is also the
    // byte stride libswscale expects.
    const int source_pitches[4] = {source->pitch(), 0, 0, 0};
    // libswscale's SIMD writers may run past a row's end unless rows are
    // aligned and wide enough; other pictures are scaled into a padded frame.
    if (target->pitch() % 32 == 0 && width % 16 == 0) {
        std::uint8_t* planes[4] = {target->data(), nullptr, nullptr, nullptr};
        int pitches[4] = {target->pitch(), 0, 0, 0};
        sws_scale(scaler, source_planes, source_pitches, 0, source->height(), planes, pitches);
        return target;
    }
    scaler_frame out(format, width, height);
    if (!out.data[0]) return brevane::refused("no memory for a scaled picture");
    sws_scale(scaler, source_planes, source_pitches, 0, source->height(), out.data, out.linesize);
    // Bytes of pixels without padding, as the frame's stride and the picture's pitch can differ.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(target->format->channels);
    for (int y = 0; y < height; ++y)
        std::memcpy(target->data() + std::int64_t{y} * target->pitch(), out.data[0] + std::int64_t{y} * out.linesize[0],
                    row);
    return target;
}

picture_ptr crop(const picture_ptr& source, int width, int height, int x, int y) {
    if (!usable(source)) return {};
    // 64-bit sums keep an x near INT_MAX from wrapping round and passing the bounds test.
    const std::int64_t right = std::int64_t{x} + width, bottom = std::int64_t{y} + height;
    if (width < 1 || height < 1 || x < 0 || y < 0 || right > source->width() || bottom > source->height())
        return brevane::refused("the crop " + size_text(width, height) + " at " + std::to_string(x) + "," +
                                std::to_string(y) + " is not inside the " +
                                size_text(source->width(), source->height()) + " picture");
    if (width == source->width() && height == source->height()) return source;
    picture_ptr window(new picture(*source));
    plane& first = window->planes.front();
    const int component = component_bytes(source->format->pixel_format);
    // For r8g8b8 with a pitch of 32, a window at (2, 3) starts 3 * 32 + 2 * 3 = 102 further on.
    // Adding to the old offset lets a crop be cropped again.
    first.offset += (y * first.pitch + x * source->format->channels) * component;
    first.width = width;
    first.height = height;
    first.linesize = width * source->format->channels;
    // Relative to the source given: a crop of a crop does not add the outer position.
    window->x = x;
    window->y = y;
    window->w = width;
    window->h = height;
    return window;
}

picture_ptr pad(const picture_ptr& source, int width, int height, int x, int y) {
    if (!usable(source)) return {};
    const std::int64_t right = std::int64_t{x} + source->width(), bottom = std::int64_t{y} + source->height();
    if (x < 0 || y < 0 || right > width || bottom > height)
        return brevane::refused("a " + size_text(source->width(), source->height()) + " picture at " +
                                std::to_string(x) + "," + std::to_string(y) + " does not fit a " +
                                size_text(width, height) + " pad");
    // With equal sizes the bounds test has already forced x and y to 0.
    if (width == source->width() && height == source->height()) return source;
    picture_ptr target = blank_like(*source, width, height);
    if (!target) return {};
    const int channels = source->format->channels;
    const int component = component_bytes(source->format->pixel_format);
    const std::int64_t pitch_bytes = std::int64_t{target->pitch()} * component;
    std::memset(target->data(), 0, static_cast<std::size_t>(pitch_bytes * height));
    // Zeroed pixels would be transparent here, so every fourth byte is set to 255; the source's
    // own alpha replaces it where pixels are copied below.
    if (source->format->pixel_format == L"b8g8r8a8")
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) target->data()[row * pitch_bytes + column * 4 + 3] = 255;
    // A 5 pixel wide r32g32b32f row copies 5 * 3 * 4 = 60 bytes, and an x of 2 places it 24 bytes
    // into the target row.
    const std::size_t row_bytes = static_cast<std::size_t>(source->width()) * channels * component;
    for (int row = 0; row < source->height(); ++row)
        std::memcpy(target->data() + (y + row) * pitch_bytes + std::int64_t{x} * channels * component,
                    source->data() + std::int64_t{row} * source->pitch() * component, row_bytes);
    return target;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
