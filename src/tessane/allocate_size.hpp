#pragma once
// Functors that size one level of a surface.
#include "tessane/picture_size.hpp"

namespace vesk {
namespace tessane {
namespace ts {
namespace detail {

struct Allocate_size {
    virtual ~Allocate_size() = default;
    // Bytes of one level; negative when the level cannot be held.
    virtual int operator()(int channels, int width, int height, int depth) const = 0;
};

template <typename T>
struct rgb_Allocate_size : Allocate_size {
    // round4(channels * width) * height * depth, or -1 when it does not fit.
    int operator()(int channels, int width, int height, int depth) const override {
        return static_cast<int>(checked_level_bytes(channels, width, height, depth));
    }
};

}  // namespace detail
}  // namespace ts
}  // namespace tessane
}  // namespace vesk
