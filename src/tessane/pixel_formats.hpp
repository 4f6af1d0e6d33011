#pragma once
/// @file
/// The pixel formats: r8g8b8, b8g8r8a8, l8 and r32g32b32f, and for pictures
/// of more depth r16g16b16a16 and r32g32b32a32f.
#include "tessane/surface_format.hpp"

#include <climits>

namespace vesk {
namespace tessane {
namespace ts {
namespace detail {

/// What the four formats share: cloning into their own class and sizing levels
/// through rgb_Allocate_size, times the bytes of one component.
template <typename T, typename Storage, template <typename, typename> class Self, int Channels,
          int ComponentBytes>
class concrete_format : public surface_format<T, Storage> {
public:
    surface_format<T, Storage>* clone(int width, int height) const override {
        return new Self<T, Storage>(*this, width, height);
    }

    int allocate_size(int width, int height, int depth) const override {
        const int bytes = rgb_Allocate_size<T>()(Channels, width, height, depth);
        if (bytes < 0 || bytes > INT_MAX / ComponentBytes) return -1;
        return bytes * ComponentBytes;
    }

protected:
    concrete_format(const wchar_t* name, int width, int height, int depth, int levels, bool cubemap)
        : surface_format<T, Storage>(Channels, width, height, depth, levels, cubemap, name) {
        this->allocate();
    }
};

}  // namespace detail

template <typename T, typename Storage>
class r8g8b8 : public detail::concrete_format<T, Storage, r8g8b8, 3, 1> {
public:
    r8g8b8(int width, int height, int depth, int levels, bool cubemap)
        : detail::concrete_format<T, Storage, r8g8b8, 3, 1>(L"r8g8b8", width, height, depth, levels, cubemap) {}
    r8g8b8(const surface_format<T, Storage>& other, int width, int height)
        : r8g8b8(width, height, other.depth, other.levels, other.cubemap) {}
};

template <typename T, typename Storage>
class b8g8r8a8 : public detail::concrete_format<T, Storage, b8g8r8a8, 4, 1> {
public:
    b8g8r8a8(int width, int height, int depth, int levels, bool cubemap)
        : detail::concrete_format<T, Storage, b8g8r8a8, 4, 1>(L"b8g8r8a8", width, height, depth, levels, cubemap) {}
    b8g8r8a8(const surface_format<T, Storage>& other, int width, int height)
        : b8g8r8a8(width, height, other.depth, other.levels, other.cubemap) {}
};

template <typename T, typename Storage>
class l8 : public detail::concrete_format<T, Storage, l8, 1, 1> {
public:
    l8(int width, int height, int depth, int levels, bool cubemap)
        : detail::concrete_format<T, Storage, l8, 1, 1>(L"l8", width, height, depth, levels, cubemap) {}
    l8(const surface_format<T, Storage>& other, int width, int height)
        : l8(width, height, other.depth, other.levels, other.cubemap) {}
};

/// Components are 32-bit floats; plane figures count components.
template <typename T, typename Storage>
class r32g32b32f : public detail::concrete_format<T, Storage, r32g32b32f, 3, 4> {
public:
    r32g32b32f(int width, int height, int depth, int levels, bool cubemap)
        : detail::concrete_format<T, Storage, r32g32b32f, 3, 4>(L"r32g32b32f", width, height, depth, levels, cubemap) {}
    r32g32b32f(const surface_format<T, Storage>& other, int width, int height)
        : r32g32b32f(width, height, other.depth, other.levels, other.cubemap) {}
};

/// R, G, B, A of 16-bit unsigned components in host order, alpha straight
/// (not premultiplied), as PNG and TIFF keep it; plane figures count
/// components, each two bytes of the buffer.
template <typename T, typename Storage>
class r16g16b16a16 : public detail::concrete_format<T, Storage, r16g16b16a16, 4, 2> {
public:
    r16g16b16a16(int width, int height, int depth, int levels, bool cubemap)
        : detail::concrete_format<T, Storage, r16g16b16a16, 4, 2>(L"r16g16b16a16", width, height, depth, levels, cubemap) {}
    r16g16b16a16(const surface_format<T, Storage>& other, int width, int height)
        : r16g16b16a16(width, height, other.depth, other.levels, other.cubemap) {}
};

/// R, G, B, A of 32-bit floats; plane figures count components. The colours
/// are multiplied by alpha when `premultiplied` is set (as OpenEXR keeps
/// them), straight otherwise; convert() to a straight format divides them.
template <typename T, typename Storage>
class r32g32b32a32f : public detail::concrete_format<T, Storage, r32g32b32a32f, 4, 4> {
public:
    r32g32b32a32f(int width, int height, int depth, int levels, bool cubemap)
        : detail::concrete_format<T, Storage, r32g32b32a32f, 4, 4>(L"r32g32b32a32f", width, height, depth, levels, cubemap) {}
    /// Keeps the other's premultiplied when it is of this format too.
    r32g32b32a32f(const surface_format<T, Storage>& other, int width, int height)
        : r32g32b32a32f(width, height, other.depth, other.levels, other.cubemap) {
        if (const auto* same = dynamic_cast<const r32g32b32a32f*>(&other)) premultiplied = same->premultiplied;
    }

    bool premultiplied = false;
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
