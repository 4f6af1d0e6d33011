#pragma once
/// @file
/// A picture: a window on a shared surface, with its own copy of the plane records.
///
/// Reading pixels: row y of the picture starts at `data() + y * pitch()`
/// storage elements, and holds width() pixels of format->channels components.
/// pitch() counts components (for the 8-bit formats, bytes) from one row to
/// the next, rows padded to a multiple of 4 components, so it may exceed
/// width() × channels: use it, never the width, to step rows. Rows run top
/// first. A float picture (pixel format "r32g32b32f") is read through
///
///     const float* row = reinterpret_cast<const float*>(picture->data()) + y * picture->pitch();
///     // row[3 * x], row[3 * x + 1], row[3 * x + 2]: red, green, blue
///
/// as its components are floats and pitch() counts floats; size() still
/// counts bytes. A volume (format->depth > 1) holds its slices one after
/// another, each height() rows. format->pixel_format names the layout:
/// L"r8g8b8", L"b8g8r8a8", L"l8", L"r32g32b32f", and L"r16g16b16a16"
/// (uint16_t components, pitch() counting them) and L"r32g32b32a32f" (floats).
///
/// Ownership: copies of a picture_ptr share one picture; pictures made from
/// another (the converting constructor) share nothing. The buffer comes from
/// the framework's pool; a picture whose buffer could not be had has data()
/// null and size() 0. Used by one thread at a time; reading one picture from
/// several threads at once is safe.
#include "tessane/default_storage.hpp"
#include "tessane/plane.hpp"
#include "tessane/surface_format.hpp"

#include <boost/shared_ptr.hpp>

#include <vector>

namespace vesk {
namespace tessane {
namespace ts {

template <typename T, template <typename, typename> class Format, template <typename> class Storage = default_storage>
class image {
public:
    using surface_type = Format<T, Storage<T>>;

    /// A picture of the concrete format Format, width × height pixels, depth
    /// slices, levels of detail and six faces when cubemap.
    image(int width, int height, int depth = 1, int levels = 1, bool cubemap = false)
        : format(new surface_type(width, height, depth, levels, cubemap)) {
        refresh_planes();
    }

    /// A picture of the source's format and size with a fresh buffer of its own;
    /// pixels are not copied.
    template <template <typename, typename> class Source>
    explicit image(const image<T, Source, Storage>& source)
        : format(new Source<T, Storage<T>>(*source.format, source.width(), source.height())),
          tag_flag1(source.tag_flag1),
          tag_flag2(source.tag_flag2),
          tag_flag3(true),
          tag_real(source.tag_real),
          tag_int1(source.tag_int1),
          tag_int2(source.tag_int2) {
        refresh_planes();
    }

    /// Takes the plane records of the surface again and resets the window to the whole picture.
    void refresh_planes() {
        planes = format->planes();
        x = y = 0;
        w = planes.empty() ? 0 : planes.front().width;
        h = planes.empty() ? 0 : planes.front().height;
    }

    /// Pixels per row of the first plane.
    int width() const { return planes.empty() ? 0 : planes.front().width; }
    /// Rows of the first plane (of one slice of a volume).
    int height() const { return planes.empty() ? 0 : planes.front().height; }
    /// Components (bytes for 8-bit formats) from the start of one row to the next.
    int pitch() const { return planes.empty() ? 0 : planes.front().pitch; }

    /// The first element of plane index (of this picture's planes, or the
    /// surface's own); the buffer's start when there is no such plane.
    T* data(std::size_t index = 0, bool use_image_planes = true) const {
        const std::vector<plane>& list = use_image_planes ? planes : format->planes();
        // No buffer, no pixels: an offset into nothing would be no address at all.
        if (index >= list.size() || format->data == nullptr) return format->data;
        return format->data + list[index].offset;
    }

    /// Bytes of the whole buffer, every level and slice included.
    int size() const { return format->size; }

    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    boost::shared_ptr<surface_type> format;
    std::vector<plane> planes;
    /// Free for callers; this library only creates and copies them.
    bool tag_flag1 = false;
    bool tag_flag2 = false;
    bool tag_flag3 = true;
    double tag_real = 0.0;
    int tag_int1 = 0;
    int tag_int2 = 0;
};

/// The picture type that crosses library boundaries.
using picture = image<unsigned char, surface_format, default_storage>;
using picture_ptr = boost::shared_ptr<picture>;

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
