#pragma once
// How every deliverable makes a picture: an image of the concrete format,
// then a general image made from it, handed out through a shared pointer.
#include "tessane/image.hpp"
#include "tessane/pixel_formats.hpp"

namespace vesk {
namespace tessane {
namespace ts {

template <template <typename, typename> class Format>
picture_ptr make_picture(int width, int height, int depth = 1) {
    const image<unsigned char, Format> concrete(width, height, depth, 1, false);
    return picture_ptr(new picture(concrete));
}

// The same, with a deleter of the caller's library.
template <template <typename, typename> class Format, typename Deleter>
picture_ptr make_picture(int width, int height, int depth, Deleter deleter) {
    const image<unsigned char, Format> concrete(width, height, depth, 1, false);
    return picture_ptr(new picture(concrete), deleter);
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
