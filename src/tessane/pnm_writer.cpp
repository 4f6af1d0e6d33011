/*
 * Turns a picture into a binary PNM stream: the pixels are converted to three or one bytes each,
 * checked against their buffer, then written as a text header followed by bare rows. The type
 * comes from the caller, who can get it from the file name. Conversion and checks all come before
 * the first byte, so a refused picture leaves the stream untouched, while a failed write can leave
 * a partial image behind.
 */
#include "tessane/pnm_writer.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/convert.hpp"
#include "tessane/pixel_rows.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

// Only text is lowered, so tail must be given in lower case: "A.PGM" matches ".pgm".
bool ends_with(const std::string& text, const char* tail) {
    const std::size_t length = std::strlen(tail);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + i])) != tail[i]) return false;
    return true;
}

// An error of 0 means the stream gave no reason; EIO then stands in, so the message never reads as
// success.
bool refuse_stream(int error) {
    return brevane::refuse(std::string("cannot write: ") + std::strerror(error != 0 ? error : EIO));
}

}  // namespace

pnm_type pnm_type_for(const std::string& file_name, const picture& picture) {
    if (ends_with(file_name, ".pgm")) return pnm_type::graymap;
    if (ends_with(file_name, ".ppm")) return pnm_type::pixmap;
    const bool grey = picture.format && picture.format->pixel_format == L"l8";
    return grey ? pnm_type::graymap : pnm_type::pixmap;
}

bool write_pnm(std::FILE* out, const picture_ptr& source, pnm_type type) {
    if (!source || !source->format) return brevane::refuse("no picture to write");
    const wchar_t* target_format = type == pnm_type::pixmap ? L"r8g8b8" : L"l8";
    // convert answers a picture already in the target format with itself: no copy.
    const picture_ptr converted = convert(source, target_format, 0);
    if (!converted) return brevane::refuse("pictures of format " + brevane::to_string(source->format->pixel_format) +
                                           " do not convert to " + brevane::to_string(target_format));
    const picture& p = *converted;
    const int width = p.width(), height = p.height();
    const int channels = type == pnm_type::pixmap ? 3 : 1;
    // Past this test the pitch covers a full row, which the unsigned casts below rely on: 5 pixels
    // of pixmap need a pitch of 15 or more.
    if (width < 0 || height < 0 || !rows_inside_buffer(p) ||
        (width > 0 && height > 0 && p.pitch() < std::int64_t{width} * channels))
        return brevane::refuse("the picture's rows lie outside its buffer");
    // Netpbm's formats hold a pixel at least: a file of no rows is not one.
    if (width == 0 || height == 0)
        return brevane::refuse("a " + std::to_string(width) + "x" + std::to_string(height) +
                               " picture has no pixels to write");
    char header[40];
    const int header_bytes = std::snprintf(header, sizeof header, "P%c\n%d %d\n255\n",
                                           type == pnm_type::pixmap ? '6' : '5', width, height);
    // A short fwrite need not set errno, so an older value is cleared lest it be reported as the
    // cause.
    errno = 0;
    if (std::fwrite(header, 1, static_cast<std::size_t>(header_bytes), out) != static_cast<std::size_t>(header_bytes))
        return refuse_stream(errno);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t pitch = static_cast<std::size_t>(p.pitch());
    const unsigned char* rows = p.data();
    // Unpadded rows go out as one block: one call instead of height calls.
    if (pitch == row_bytes) {
        const std::size_t bytes = row_bytes * static_cast<std::size_t>(height);
        return std::fwrite(rows, 1, bytes, out) == bytes || refuse_stream(errno);
    }
    // With 5 pixmap pixels and a pitch of 16, each pass writes 15 bytes and steps over one of
    // padding.
    for (int row = 0; row < height; ++row, rows += pitch)
        if (std::fwrite(rows, 1, row_bytes, out) != row_bytes) return refuse_stream(errno);
    return true;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
