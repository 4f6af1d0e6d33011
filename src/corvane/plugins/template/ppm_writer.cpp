/*
 * Checks an r8g8b8 picture and encodes it as raw PPM. write_ppm tests neither format nor buffer,
 * so ppm_writable must have accepted the picture first.
 */
#include "ppm_writer.hpp"

#include "tessane/pixel_rows.hpp"

#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

bool ppm_writable(const tessane::ts::picture& rgb) {
    if (!rgb.format || rgb.format->pixel_format != L"r8g8b8") return false;
    if (rgb.width() < 0 || rgb.height() < 0) return false;
    // An empty picture has no rows to check; write_ppm then sends the header alone.
    if (rgb.width() == 0 || rgb.height() == 0) return true;
    // Widened to 64 bits before the multiplication, since width x 3 can pass INT_MAX.
    return rgb.pitch() >= std::int64_t{rgb.width()} * 3 && tessane::ts::rows_inside_buffer(rgb);
}

bool write_ppm(std::FILE* out, const tessane::ts::picture& rgb) {
    const int width = rgb.width(), height = rgb.height();
    // Two ten-digit dimensions need 3 + 10 + 1 + 10 + 5 = 29 characters and the terminator, which
    // fits 32.
    char header[32];
    const int header_bytes = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    if (std::fwrite(header, 1, static_cast<std::size_t>(header_bytes), out) != static_cast<std::size_t>(header_bytes))
        return false;
    if (width == 0 || height == 0) return true;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    const std::size_t pitch = static_cast<std::size_t>(rgb.pitch());
    const unsigned char* rows = rgb.data();
    // Unpadded rows go out as one block: one call instead of height calls.
    if (pitch == row_bytes) {
        const std::size_t bytes = row_bytes * static_cast<std::size_t>(height);
        return std::fwrite(rows, 1, bytes, out) == bytes;
    }
    // The pointer advances by the pitch while only row_bytes are written, which skips the padding.
    for (int row = 0; row < height; ++row, rows += pitch)
        if (std::fwrite(rows, 1, row_bytes, out) != row_bytes) return false;
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
