#include "hdr_plugin.hpp"

#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "brevane/regular_file.hpp"
#include "brevane/uri.hpp"
#include "byte_source.hpp"
#include "pixel_cursor.hpp"
#include "radiance_header.hpp"
#include "rgbe_writer.hpp"
#include "scanlines.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_file.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "threaded_scanlines.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

// Pictures made here are freed by this module's code.
void destroy_picture(ts::picture* picture) { delete picture; }

using brevane::refused;

}  // namespace

ts::picture_ptr HDR_plugin::load(const boost::filesystem::path& uri) {
    const brevane::uri file = brevane::parse_uri(uri.string());
    if (!file.names_file()) return refused("reads files only");
    const boost::filesystem::path path(file.path);
    if (!brevane::regular_or_missing(path.string())) return {};
    byte_source source(path);
    if (!source.is_open()) return refused("cannot open '" + path.string() + "': " + std::strerror(errno));
    int height = 0;
    int width = 0;
    if (!read_radiance_header(source, height, width)) return {};
    // Refuses negative and oversized figures before anything is allocated.
    const std::int64_t needed = ts::checked_level_bytes(3, width, height, 1, sizeof(float));
    if (needed < 0) return refused(ts::level_size_refusal(3 * sizeof(float), width, height));
    if (!ts::picture_bytes_allowed(needed, width, height)) return {};
    const std::int64_t left = source.bytes_left();
    const std::int64_t least = minimum_pixel_bytes(width, height);
    if (left >= 0 && left < least)
        return refused("a " + std::to_string(width) + "x" + std::to_string(height) + " picture needs " +
                       std::to_string(least) + " bytes or more of pixels; the file has " + std::to_string(left));
    ts::picture_ptr picture = ts::make_picture<ts::r32g32b32f>(width, height, 1, &destroy_picture);
    // The pool may not have had the bytes.
    if (picture->size() < needed) return refused(ts::pool_refusal(needed));
    pixel_cursor cursor(reinterpret_cast<float*>(picture->data()), width, picture->pitch());
    const bool read = threads_pay_for(width, height) ? read_rle_scanlines_threaded(source, cursor, width, height)
                                                     : read_rle_scanlines(source, cursor, width, height);
    if (!read) return {};
    return picture;
}

bool HDR_plugin::store(const boost::filesystem::path& path, const ts::picture_ptr& picture) {
    const brevane::uri target = brevane::parse_uri(path.string());
    if (!target.names_file()) return brevane::refuse("writes files only");
    return ts::write_picture_stream(target.path, [&](std::FILE* out) { return write_rgbe(out, picture); });
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::HDR::HDR_plugin)
