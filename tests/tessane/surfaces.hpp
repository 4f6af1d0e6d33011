/*
 * Compares the name with three formats in turn and hands the caller sole ownership of the new
 * surface through the base type the formats share, so a table row can choose its pixel format with
 * a string.
 */
#pragma once
// Makes a surface of any of the four pixel formats by name, for table tests.
#include <tessane/tessane.hpp>

#include <memory>
#include <string>

namespace surfaces {

namespace ts = vesk::tessane::ts;
using storage = ts::default_storage<unsigned char>;
using surface = ts::surface_format<unsigned char, storage>;

inline std::unique_ptr<surface> make(const std::string& format, int width, int height, int depth = 1,
                                     int levels = 1, bool cubemap = false) {
    if (format == "r8g8b8") return std::make_unique<ts::r8g8b8<unsigned char, storage>>(width, height, depth, levels, cubemap);
    if (format == "b8g8r8a8")
        return std::make_unique<ts::b8g8r8a8<unsigned char, storage>>(width, height, depth, levels, cubemap);
    if (format == "l8") return std::make_unique<ts::l8<unsigned char, storage>>(width, height, depth, levels, cubemap);
    // A name that matches none of the three above, a misspelt one included, gives r32g32b32f and
    // not a null pointer.
    return std::make_unique<ts::r32g32b32f<unsigned char, storage>>(width, height, depth, levels, cubemap);
}

}  // namespace surfaces
