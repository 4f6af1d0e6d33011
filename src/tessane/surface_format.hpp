#pragma once
/// @file
/// A picture surface: the pixel buffer with its dimensions, levels and planes.
/// Pictures (image.hpp) share one; applications read its fields and leave
/// the buffer to the picture.
#include "tessane/allocate_size.hpp"
#include "tessane/plane.hpp"
#include "tessane/picture_size.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace tessane {
namespace ts {

template <typename T, typename Storage>
class surface_format : public Storage {
public:
    surface_format(int channels, int width, int height, int depth, int levels, bool cubemap,
                   std::wstring pixel_format)
        : channels(channels),
          width(width),
          height(height),
          depth(depth == 0 ? 1 : depth),
          levels(levels == 0 ? 1 : levels),
          cubemap(cubemap),
          volume(depth != 0 && depth != 1),
          pixel_format(std::move(pixel_format)) {}

    ~surface_format() override = default;

    virtual surface_format* clone(int width, int height) const = 0;
    virtual int allocate_size(int width, int height, int depth) const = 0;

    // Appends the record of the level-0 picture. Figures that do not fit 32
    // bits leave pitch and linesize 0; such a surface holds no buffer anyway.
    virtual void calculate_planes(std::vector<plane>& list) const {
        plane level0;
        level0.width = width;
        level0.height = height;
        const std::int64_t pitch = checked_pitch(channels, width);
        if (pitch >= 0) {
            level0.pitch = static_cast<int>(pitch);
            level0.linesize = channels * width;
        }
        list.push_back(level0);
    }

    // Points the first plane of list at a window of the level-0 picture.
    // The window is the caller's to keep inside the picture.
    virtual void crop(std::vector<plane>& list, const int& x, const int& y, const int& w, const int& h,
                      int flags) const {
        if (list.empty()) return;
        plane& first = list.front();
        const std::int64_t pitch = first.pitch;
        const std::int64_t rows = (flags & 2) ? std::int64_t{height} - y - h : y;
        const std::int64_t columns = (flags & 4) ? std::int64_t{width} - x - w : x;
        first.width = w;
        first.height = h;
        first.linesize = static_cast<int>(std::int64_t{w} * channels);
        first.offset = static_cast<int>(rows * pitch + columns * channels);
    }

    // Copies count pixels in reverse order; pixels of 1 to 4 elements only.
    virtual void reverse_copy(T* dst, const T* src, int count) const {
        if (channels < 1 || channels > 4) return;
        const std::size_t pixel = static_cast<std::size_t>(channels);
        for (int i = 0; i < count; ++i)
            std::memcpy(dst + static_cast<std::size_t>(i) * pixel,
                        src + static_cast<std::size_t>(count - 1 - i) * pixel, pixel * sizeof(T));
    }

    virtual const std::vector<plane>& planes() const { return plane_list; }

    int channels;                   ///< components per pixel (3 for r8g8b8 and r32g32b32f)
    int width;                      ///< pixels per row of level 0
    int height;                     ///< rows of level 0
    int depth;                      ///< slices; 1 for a flat picture
    int levels;                     ///< levels of detail, 1 and up
    bool cubemap;                   ///< six faces
    bool volume;                    ///< depth above 1
    std::wstring pixel_format;      ///< L"r8g8b8", L"b8g8r8a8", L"l8", L"r32g32b32f", L"r16g16b16a16", L"r32g32b32a32f"
    std::vector<plane> plane_list;  ///< where each picture lies in the buffer

protected:
    // Sizes every level, reserves the buffer and records the planes. A total
    // that cannot be held (negative figures, past 32 bits) reserves nothing.
    void allocate() {
        std::int64_t total = 0;
        std::int64_t w = width, h = height, d = depth;
        bool representable = levels >= 0;
        for (int level = 0; representable && level < levels && (w != 0 || h != 0); ++level) {
            const int bytes = w <= INT_MAX && h <= INT_MAX && d <= INT_MAX
                                  ? allocate_size(static_cast<int>(w), static_cast<int>(h), static_cast<int>(d))
                                  : -1;
            if (bytes < 0) representable = false;
            total += bytes;
            if (total > INT_MAX) representable = false;
            w = (w >> 1) == 0 ? 1 : w >> 1;
            h = (h >> 1) == 0 ? 1 : h >> 1;
            d = (d >> 1) == 0 ? 1 : d >> 1;
        }
        if (cubemap) total *= 6;
        if (!representable || total > INT_MAX) total = 0;
        this->reallocate(static_cast<int>(total));
        calculate_planes(plane_list);
    }
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
