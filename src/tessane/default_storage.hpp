#pragma once
// Byte storage of pictures and audio blocks, taken from the framework's pool.
#include "brevane/pool.hpp"

namespace vesk {
namespace tessane {
namespace ts {

template <typename T>
class default_storage {
public:
    default_storage() = default;
    // Storage owns its block; a copy would give it back twice.
    default_storage(const default_storage&) = delete;
    default_storage& operator=(const default_storage&) = delete;
    virtual ~default_storage() { reallocate(0); }

    // Resizes the block to bytes; on failure (or for 0 bytes) the block is
    // given back and data is null with size 0.
    void reallocate(int bytes) {
        auto* old = reinterpret_cast<unsigned char*>(data);
        unsigned char* fresh = brevane::pool::realloc(old, bytes);
        if (fresh == nullptr && bytes > 0) brevane::pool::free(old);
        data = reinterpret_cast<T*>(fresh);
        size = fresh != nullptr ? bytes : 0;
    }

    T* data = nullptr;
    int size = 0;
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
