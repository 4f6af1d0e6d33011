#pragma once
// How readers, inputs and conversions make a new picture: an image of the
// concrete pixel format, then a general image made from it, handed out
// through a shared pointer.
#include "tessane/image.hpp"
#include "tessane/pixel_formats.hpp"

#include <utility>

namespace vesk {
namespace tessane {
namespace ts {
namespace detail {

// The concrete image took its buffer from the pool first: the block given back
// last, the one most likely still in cache. The picture that is kept gets it;
// both buffers are fresh and of one size, so nobody can tell them apart.
template <template <typename, typename> class Format>
picture* keep_recent_buffer(image<unsigned char, Format>& concrete, picture* general) {
    auto& first = *concrete.format;
    auto& second = *general->format;
    if (first.size == second.size) std::swap(first.data, second.data);
    return general;
}

}  // namespace detail

template <template <typename, typename> class Format>
picture_ptr make_picture(int width, int height, int depth = 1) {
    image<unsigned char, Format> concrete(width, height, depth, 1, false);
    return picture_ptr(detail::keep_recent_buffer(concrete, new picture(concrete)));
}

// The same, with a deleter of the caller's library.
template <template <typename, typename> class Format, typename Deleter>
picture_ptr make_picture(int width, int height, int depth, Deleter deleter) {
    image<unsigned char, Format> concrete(width, height, depth, 1, false);
    return picture_ptr(detail::keep_recent_buffer(concrete, new picture(concrete)), deleter);
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
