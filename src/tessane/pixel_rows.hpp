#pragma once
// Where a picture's rows lie in its buffer, for code that reads them whole.
#include "tessane/image.hpp"

#include <cstdint>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

// Bytes of one component: the float formats' are 4, r16g16b16a16's 2, the others' 1.
inline int component_bytes(const std::wstring& pixel_format) {
    if (pixel_format == L"r32g32b32f" || pixel_format == L"r32g32b32a32f") return 4;
    return pixel_format == L"r16g16b16a16" ? 2 : 1;
}

// True when the pixel data of every row of the first plane lies inside the
// surface's buffer. A picture without rows has nothing outside it; one whose
// buffer the pool could not supply has its rows nowhere.
inline bool rows_inside_buffer(const picture& p) {
    if (p.width() <= 0 || p.height() <= 0) return true;
    if (p.data() == nullptr || p.pitch() <= 0) return false;
    const std::int64_t component = component_bytes(p.format->pixel_format);
    const std::int64_t offset = p.data() - p.format->data;
    const std::int64_t elements = std::int64_t{p.height() - 1} * p.pitch() + std::int64_t{p.width()} * p.format->channels;
    return offset >= 0 && offset + elements * component <= p.size();
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
