#include "tessane/picture_copy.hpp"

#include "brevane/refusal.hpp"

#include <cstring>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

picture_ptr copy_of(const picture_ptr& source) {
    if (!source || !source->format) return brevane::refused("there is no picture to copy");
    const picture::surface_type& from = *source->format;
    // The picture's window, planes and tags, over a surface of the same
    // concrete format, slices and levels with a buffer of its own.
    picture_ptr made(new picture(*source));
    made->format.reset(from.clone(from.width, from.height));
    if (made->size() != source->size() || (source->size() > 0 && made->format->data == nullptr))
        return brevane::refused("no buffer of " + std::to_string(source->size()) + " bytes for a copy of the picture");
    if (source->size() > 0) std::memcpy(made->format->data, from.data, static_cast<std::size_t>(source->size()));
    return made;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
