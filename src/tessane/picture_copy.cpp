#include "tessane/picture_copy.hpp"

#include "brevane/refusal.hpp"
#include "tessane/make_picture.hpp"

#include <cstring>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

picture_ptr copy_of(const picture_ptr& source) {
    if (!source || !source->format) return brevane::refused("there is no picture to copy");
    const picture::surface_type& from = *source->format;
    const std::wstring& pixel = from.pixel_format;
    picture_ptr made;
    if (pixel == L"r8g8b8") made = make_picture<r8g8b8>(from.width, from.height, from.depth);
    else if (pixel == L"b8g8r8a8") made = make_picture<b8g8r8a8>(from.width, from.height, from.depth);
    else if (pixel == L"l8") made = make_picture<l8>(from.width, from.height, from.depth);
    else if (pixel == L"r32g32b32f") made = make_picture<r32g32b32f>(from.width, from.height, from.depth);
    else return brevane::refused("cannot copy a picture of the unknown format " + std::string(pixel.begin(), pixel.end()));
    if (!made || made->size() != source->size() || (source->size() > 0 && made->format->data == nullptr))
        return brevane::refused("no buffer of " + std::to_string(source->size()) + " bytes for a copy of the picture");
    if (source->size() > 0) std::memcpy(made->format->data, from.data, static_cast<std::size_t>(source->size()));
    made->x = source->x;
    made->y = source->y;
    made->w = source->w;
    made->h = source->h;
    made->planes = source->planes;
    made->tag_flag1 = source->tag_flag1;
    made->tag_flag2 = source->tag_flag2;
    made->tag_flag3 = source->tag_flag3;
    made->tag_real = source->tag_real;
    made->tag_int1 = source->tag_int1;
    made->tag_int2 = source->tag_int2;
    return made;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
