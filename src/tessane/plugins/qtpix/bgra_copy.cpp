#include "tessane/plugins/qtpix/bgra_copy.hpp"

#include <QRgb>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

// How the pixels of one Qt format become pixel() values.
enum class route {
    raw,                    // the stored values are pixel()'s
    opaque,                 // pixel() is the stored value with alpha forced to 255
    indexed,                // pixel() is a colour table entry, 0 past the table's end
    grey,                   // pixel() is the grey level in all three colours
    convert_straight,       // Qt's conversion to ARGB32 gives pixel() values
    convert_premultiplied,  // Qt's conversion to ARGB32_Premultiplied gives them
    per_pixel               // only pixel() itself does
};

constexpr bool little_endian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// Which route gives exactly pixel()'s values: premultiplied formats keep
// their premultiplied colours in pixel(), so they convert to the
// premultiplied format; straight and opaque ones to ARGB32. Floating-point
// formats with alpha round differently on conversion, and formats this code
// does not know take pixel() itself.
route route_for(QImage::Format format) {
    switch (format) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return route::raw;
    case QImage::Format_RGB32:
        return route::opaque;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return route::indexed;
    case QImage::Format_Grayscale8:
        return route::grey;
    case QImage::Format_RGB16:
    case QImage::Format_RGB666:
    case QImage::Format_RGB555:
    case QImage::Format_RGB888:
    case QImage::Format_RGB444:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_BGR30:
    case QImage::Format_RGB30:
    case QImage::Format_Alpha8:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_Grayscale16:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBX32FPx4:
        return route::convert_straight;
    case QImage::Format_ARGB8565_Premultiplied:
    case QImage::Format_ARGB6666_Premultiplied:
    case QImage::Format_ARGB8555_Premultiplied:
    case QImage::Format_ARGB4444_Premultiplied:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return route::convert_premultiplied;
    default:
        return route::per_pixel;
    }
}

// One colour as B, G, R, A bytes: on a little-endian host that is the
// colour value's own memory.
void store_bgra(unsigned char* out, QRgb colour) {
    if (little_endian) {
        std::memcpy(out, &colour, 4);
        return;
    }
    out[0] = static_cast<unsigned char>(qBlue(colour));
    out[1] = static_cast<unsigned char>(qGreen(colour));
    out[2] = static_cast<unsigned char>(qRed(colour));
    out[3] = static_cast<unsigned char>(qAlpha(colour));
}

void store_bgra_row(unsigned char* out, const QRgb* colours, int count) {
    if (little_endian) {
        std::memcpy(out, colours, static_cast<std::size_t>(count) * 4);
        return;
    }
    for (int x = 0; x < count; ++x) store_bgra(out + 4 * x, colours[x]);
}

// The source and destination of one copy. Qt's accessors are calls into its
// library, so the figures the pixel loops need are taken once.
class row_writer {
public:
    row_writer(const QImage& source, unsigned char* destination, std::size_t pitch)
        : source_(source),
          destination_(destination),
          pitch_(pitch),
          width_(source.width()),
          height_(source.height()),
          source_bits_(source.constBits()),
          source_pitch_(static_cast<std::size_t>(source.bytesPerLine())) {}

    int width() const { return width_; }
    int height() const { return height_; }
    const uchar* source_row(int y) const { return source_bits_ + static_cast<std::size_t>(y) * source_pitch_; }
    unsigned char* row(int y) const { return destination_ + static_cast<std::size_t>(y) * pitch_; }
    const QImage& source() const { return source_; }

private:
    const QImage& source_;
    unsigned char* destination_;
    std::size_t pitch_;
    int width_;
    int height_;
    const uchar* source_bits_;
    std::size_t source_pitch_;
};

void copy_raw(const row_writer& out) {
    for (int y = 0; y < out.height(); ++y)
        store_bgra_row(out.row(y), reinterpret_cast<const QRgb*>(out.source_row(y)), out.width());
}

void copy_opaque(const row_writer& out) {
    const int width = out.width();
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(out.source_row(y));
        unsigned char* row = out.row(y);
        for (int x = 0; x < width; ++x) store_bgra(row + 4 * x, in[x] | 0xff000000u);
    }
}

// The colour table as pixel() reads it: indices past its end give 0.
std::array<QRgb, 256> full_colour_table(const QImage& source) {
    std::array<QRgb, 256> table{};
    const QList<QRgb> colours = source.colorTable();
    std::copy_n(colours.begin(), std::min<qsizetype>(colours.size(), 256), table.begin());
    return table;
}

// The index of pixel x of a row, as Qt lays the indexed formats out.
int index_at(QImage::Format format, const uchar* row, int x) {
    switch (format) {
    case QImage::Format_Mono:
        return (row[x >> 3] >> (~x & 7)) & 1;
    case QImage::Format_MonoLSB:
        return (row[x >> 3] >> (x & 7)) & 1;
    default:
        return row[x];
    }
}

void copy_indexed(const row_writer& out) {
    const std::array<QRgb, 256> table = full_colour_table(out.source());
    const QImage::Format format = out.source().format();
    const int width = out.width();
    for (int y = 0; y < out.height(); ++y) {
        const uchar* in = out.source_row(y);
        unsigned char* row = out.row(y);
        if (format == QImage::Format_Indexed8) {
            for (int x = 0; x < width; ++x) store_bgra(row + 4 * x, table[in[x]]);
        } else {
            for (int x = 0; x < width; ++x) store_bgra(row + 4 * x, table[index_at(format, in, x)]);
        }
    }
}

void copy_grey(const row_writer& out) {
    const int width = out.width();
    for (int y = 0; y < out.height(); ++y) {
        const uchar* in = out.source_row(y);
        unsigned char* row = out.row(y);
        for (int x = 0; x < width; ++x) store_bgra(row + 4 * x, 0xff000000u | (in[x] * 0x010101u));
    }
}

void copy_per_pixel(const row_writer& out, int first_row, int rows) {
    for (int y = first_row; y < first_row + rows; ++y) {
        unsigned char* row = out.row(y);
        for (int x = 0; x < out.width(); ++x) store_bgra(row + 4 * x, out.source().pixel(x, y));
    }
}

// Qt converts pictures of more than 65536 pixels on its own thread pool; in
// bands no larger, the work stays on the caller's thread, and the
// intermediate stays small enough to be in cache when it is copied.
constexpr int band_pixels = 65536;

// Qt's conversion of half floats treats NaN and infinity otherwise than
// pixel() does (alpha 0 where pixel() gives 255), so pixels holding one take
// pixel()'s value. Single floats convert alike either way.
bool holds_half_floats(QImage::Format format) {
    return format == QImage::Format_RGBX16FPx4 || format == QImage::Format_RGBA16FPx4 ||
           format == QImage::Format_RGBA16FPx4_Premultiplied;
}

void mend_non_finite_halves(const row_writer& out, int y, int rows) {
    const int width = out.width();
    for (int r = y; r < y + rows; ++r) {
        const uchar* in = out.source_row(r);
        unsigned char* row = out.row(r);
        for (int x = 0; x < width; ++x) {
            std::uint16_t halves[4];
            std::memcpy(halves, in + 8 * static_cast<std::size_t>(x), sizeof halves);
            // All exponent bits set: an infinity or a NaN.
            const bool finite = std::none_of(std::begin(halves), std::end(halves),
                                             [](std::uint16_t half) { return (half & 0x7C00) == 0x7C00; });
            if (!finite) store_bgra(row + 4 * x, out.source().pixel(x, r));
        }
    }
}

void copy_converted(const row_writer& out, QImage::Format target) {
    const int band_rows = std::max(1, band_pixels / out.width());
    for (int y = 0; y < out.height(); y += band_rows) {
        const int rows = std::min(band_rows, out.height() - y);
        const QImage band(out.source_row(y), out.width(), rows, out.source().bytesPerLine(), out.source().format());
        const QImage converted = band.convertToFormat(target);
        // Qt answers a null picture when it has no memory for the band.
        if (converted.isNull()) {
            copy_per_pixel(out, y, rows);
            continue;
        }
        for (int r = 0; r < rows; ++r)
            store_bgra_row(out.row(y + r), reinterpret_cast<const QRgb*>(converted.constScanLine(r)), out.width());
        if (holds_half_floats(out.source().format())) mend_non_finite_halves(out, y, rows);
    }
}

}  // namespace

void copy_as_bgra(const QImage& source, unsigned char* destination, std::size_t pitch) {
    const row_writer out(source, destination, pitch);
    switch (route_for(source.format())) {
    case route::raw:
        return copy_raw(out);
    case route::opaque:
        return copy_opaque(out);
    case route::indexed:
        return copy_indexed(out);
    case route::grey:
        return copy_grey(out);
    case route::convert_straight:
        return copy_converted(out, QImage::Format_ARGB32);
    case route::convert_premultiplied:
        return copy_converted(out, QImage::Format_ARGB32_Premultiplied);
    case route::per_pixel:
        return copy_per_pixel(out, 0, out.height());
    }
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
