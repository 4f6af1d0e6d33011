/*
 * Turns a file into a float picture, with the checks placed before the costly steps: the header
 * gives the dimensions, which must pass the size limits and fit the bytes left before memory is
 * taken. One byte_source serves header and scanlines, so decoding goes on from the position the
 * header parse leaves. Pixels go through a pixel_cursor straight into the picture's own memory.
 */
#include "hdr_reader.hpp"

#include "brevane/refusal.hpp"
#include "brevane/regular_file.hpp"
#include "byte_source.hpp"
#include "pixel_cursor.hpp"
#include "radiance_header.hpp"
#include "scanlines.hpp"
#include "tessane/make_picture.hpp"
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

ts::picture_ptr read_hdr(const boost::filesystem::path& path) {
    if (!brevane::regular_or_missing(path.string())) return {};
    byte_source source(path);
    if (!source.is_open()) return refused("cannot open '" + path.string() + "': " + std::strerror(errno));
    int height = 0;
    int width = 0;
    // Height comes before width here, the reverse of the calls below.
    if (!read_radiance_header(source, height, width)) return {};
    // Refuses negative and oversized figures before anything is allocated.
    const std::int64_t needed = ts::checked_level_bytes(3, width, height, 1, sizeof(float));
    if (needed < 0) return refused(ts::level_size_refusal(3 * sizeof(float), width, height));
    if (!ts::picture_bytes_allowed(needed, width, height)) return {};
    const std::int64_t left = source.bytes_left();
    const std::int64_t least = minimum_pixel_bytes(width, height);
    // A left of -1 means the size is unknown, as for a pipe, so only the decoder can then find the
    // data short. Otherwise left counts buffered bytes too.
    if (left >= 0 && left < least)
        return refused("a " + std::to_string(width) + "x" + std::to_string(height) + " picture needs " +
                       std::to_string(least) + " bytes or more of pixels; the file has " + std::to_string(left));
    ts::picture_ptr picture = ts::make_picture<ts::r32g32b32f>(width, height, 1, &destroy_picture);
    // The pool may not have had the bytes.
    if (picture->size() < needed) return refused(ts::pool_refusal(needed));
    // The cursor steps by pitch in floats, not bytes.
    pixel_cursor cursor(reinterpret_cast<float*>(picture->data()), width, picture->pitch());
    const bool read = threads_pay_for(width, height) ? read_rle_scanlines_threaded(source, cursor, width, height)
                                                     : read_rle_scanlines(source, cursor, width, height);
    // A picture decoded only in part is dropped, never handed out.
    if (!read) return {};
    return picture;
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
