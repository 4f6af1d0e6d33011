#include "hdr_plugin.hpp"

#include "brevane/module_entry.hpp"
#include "byte_source.hpp"
#include "pixel_cursor.hpp"
#include "radiance_header.hpp"
#include "scanlines.hpp"
#include "tessane/make_picture.hpp"
#include "threaded_scanlines.hpp"

#include <cstdint>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

// Pictures made here are freed by this module's code.
void destroy_picture(ts::picture* picture) { delete picture; }

}  // namespace

ts::picture_ptr HDR_plugin::load(const boost::filesystem::path& path) {
    byte_source source(path);
    if (!source.is_open()) return {};
    int height = 0;
    int width = 0;
    if (!read_radiance_header(source, height, width)) return {};
    // Refuses negative and oversized figures before anything is allocated.
    const std::int64_t needed = ts::checked_level_bytes(3, width, height, 1, sizeof(float));
    if (needed < 0) return {};
    const std::int64_t left = source.bytes_left();
    if (left >= 0 && left < minimum_pixel_bytes(width, height)) return {};
    ts::picture_ptr picture = ts::make_picture<ts::r32g32b32f>(width, height, 1, &destroy_picture);
    // The pool may not have had the bytes.
    if (picture->size() < needed) return {};
    pixel_cursor cursor(reinterpret_cast<float*>(picture->data()), width, picture->pitch());
    const bool read = threads_pay_for(width, height) ? read_rle_scanlines_threaded(source, cursor, width, height)
                                                     : read_rle_scanlines(source, cursor, width, height);
    if (!read) return {};
    return picture;
}

bool HDR_plugin::store(const boost::filesystem::path&, const ts::picture_ptr&) { return false; }

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::HDR::HDR_plugin)
