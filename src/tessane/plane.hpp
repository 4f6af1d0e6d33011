#pragma once
// Where one picture lies in a surface's buffer. All figures count storage
// elements, except width and height, which count pixels and rows.

namespace vesk {
namespace tessane {
namespace ts {

struct plane {
    int offset = 0;
    int pitch = 0;
    int width = 0;
    int height = 0;
    int linesize = 0;
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
