#pragma once
// A picture: a window on a shared surface, with its own copy of the plane records.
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

    // A picture of the concrete format Format.
    image(int width, int height, int depth = 1, int levels = 1, bool cubemap = false)
        : format(new surface_type(width, height, depth, levels, cubemap)) {
        refresh_planes();
    }

    // A picture of the source's format and size with a fresh buffer of its own;
    // pixels are not copied.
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

    void refresh_planes() {
        planes = format->planes();
        x = y = 0;
        w = planes.empty() ? 0 : planes.front().width;
        h = planes.empty() ? 0 : planes.front().height;
    }

    int width() const { return planes.empty() ? 0 : planes.front().width; }
    int height() const { return planes.empty() ? 0 : planes.front().height; }
    int pitch() const { return planes.empty() ? 0 : planes.front().pitch; }

    T* data(std::size_t index = 0, bool use_image_planes = true) const {
        const std::vector<plane>& list = use_image_planes ? planes : format->planes();
        // No buffer, no pixels: an offset into nothing would be no address at all.
        if (index >= list.size() || format->data == nullptr) return format->data;
        return format->data + list[index].offset;
    }

    int size() const { return format->size; }

    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    boost::shared_ptr<surface_type> format;
    std::vector<plane> planes;
    // Free for callers; this library only creates and copies them.
    bool tag_flag1 = false;
    bool tag_flag2 = false;
    bool tag_flag3 = true;
    double tag_real = 0.0;
    int tag_int1 = 0;
    int tag_int2 = 0;
};

// The picture type that crosses library boundaries.
using picture = image<unsigned char, surface_format, default_storage>;
using picture_ptr = boost::shared_ptr<picture>;

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
