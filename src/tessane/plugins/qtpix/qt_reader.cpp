// QTPIX_plugin::load: every picture file Qt reads (QImageReader), as b8g8r8a8,
// or r16g16b16a16 for deep files when ?pixel=native asks. Its store is in
// qt_writer.cpp.
#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

#include "brevane/refusal.hpp"
#include "brevane/regular_file.hpp"
#include "brevane/stop_request.hpp"
#include "brevane/uri.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/pixel_request.hpp"
#include "tessane/plugins/qtpix/qt_messages.hpp"
#include "tessane/plugins/qtpix/qt_thread_anchor.hpp"
#include "tessane/stored_format.hpp"
#include "tessane/plugins/qtpix/bgra_copy.hpp"

#include <QImage>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

// The file as Qt's readers see it, whose reads fail once the caller asked the
// load to stop: Qt's readers read as they decode, so they end soon after.
class stoppable_file : public QFile {
protected:
    qint64 readData(char* data, qint64 most) override {
        if (brevane::stop_requested()) {
            setErrorString(QString::fromLatin1(brevane::stopped_reason));
            return -1;
        }
        return QFile::readData(data, most);
    }
};

// Twice the image library's limit, in whole megabytes: Qt decodes some files
// to 8 bytes a pixel before they become our 4, and Qt's 0 would mean none.
int qt_allocation_limit_megabytes() {
    const std::int64_t megabytes = (2 * ts::max_picture_bytes() + (1 << 20) - 1) >> 20;
    return static_cast<int>(std::max<std::int64_t>(1, megabytes));
}

using brevane::refused;

// Formats whose stored pixels are our B, G, R, A bytes on a little-endian
// host, with alpha forced to 255 for RGB32 as pixel() gives it.
bool stored_as_bgra(QImage::Format format) {
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN &&
           (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied ||
            format == QImage::Format_RGB32);
}

void make_opaque(ts::picture& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        unsigned char* row = picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.pitch());
        for (int x = 0; x < picture.width(); ++x) row[4 * x + 3] = 255;
    }
}

// A picture Qt decoded into memory of its own, copied into one of ours.
ts::picture_ptr copied_from(const QImage& source) {
    const std::int64_t needed = ts::checked_level_bytes(4, source.width(), source.height(), 1);
    if (needed < 0) return refused(ts::level_size_refusal(4, source.width(), source.height()));
    if (!ts::picture_bytes_allowed(needed, source.width(), source.height())) return {};
    ts::picture_ptr picture = ts::make_picture<ts::b8g8r8a8>(source.width(), source.height());
    // The pool had no memory for the pixels.
    if (picture->size() < needed) return refused(ts::pool_refusal(needed));
    copy_as_bgra(source, picture->data(), static_cast<std::size_t>(picture->pitch()));
    return picture;
}

// Formats of more than 8 bits a component (16-bit PNG and TIFF, and
// Qt's float formats), which become r16g16b16a16 when asked for.
bool deep_format(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
        case QImage::Format_Grayscale16:
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied: return true;
        default: return false;
    }
}

// R, G, B, A of 16 bits, straight, as Qt's RGBA64 keeps them in memory.
ts::picture_ptr copied_deep_from(const QImage& decoded) {
    const std::int64_t needed = ts::checked_level_bytes(4, decoded.width(), decoded.height(), 1, 2);
    if (needed < 0) return refused(ts::level_size_refusal(8, decoded.width(), decoded.height()));
    if (!ts::picture_bytes_allowed(needed, decoded.width(), decoded.height())) return {};
    const QImage source = decoded.convertToFormat(QImage::Format_RGBA64);
    if (source.isNull()) return refused("Qt: no memory to convert the picture to 16 bits");
    ts::picture_ptr picture = ts::make_picture<ts::r16g16b16a16>(source.width(), source.height());
    if (picture->size() < needed) return refused(ts::pool_refusal(needed));
    const std::size_t row_bytes = static_cast<std::size_t>(source.width()) * 8;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(picture->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->pitch()) * 2,
                    source.constScanLine(y), row_bytes);
    return picture;
}

// What Qt found in the file, in FFmpeg's names where it has one.
std::string stored_name(QImage::Format format) {
    switch (format) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: return "monob";
        case QImage::Format_Indexed8: return "pal8";
        case QImage::Format_Grayscale8: return "gray";
        case QImage::Format_Grayscale16: return "gray16";
        case QImage::Format_Alpha8: return "alpha8";
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_RGBX8888: return "rgb24";
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied: return "rgba";
        case QImage::Format_RGB16: return "rgb565";
        case QImage::Format_RGBX64: return "rgb48";
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied: return "rgba64";
        case QImage::Format_RGBX16FPx4: return "rgb half";
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied: return "rgba half";
        case QImage::Format_RGBX32FPx4: return "rgb float";
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied: return "rgba float";
        default: return "qt format " + std::to_string(static_cast<int>(format));
    }
}

std::string why_unread(const QImageReader& reader, const qt_messages& messages) {
    if (brevane::stop_requested()) return brevane::stopped_reason;
    return messages.with("Qt: " + reader.errorString().toStdString());
}

}  // namespace

ts::picture_ptr QTPIX_plugin::load(const boost::filesystem::path& given) {
    anchor_qt_thread_data();
    // The file the path names (a query and a fragment are not part of it),
    // and whether the file's own depth is asked for.
    const brevane::uri where = brevane::parse_uri(given.string());
    if (!where.names_file()) return refused("reads files only");
    bool native = false;
    const auto pixel = where.parameter("pixel");
    if (!ts::pixel_request(pixel ? &*pixel : nullptr, native)) return {};
    const std::string path = where.path;
    // Opened here, by its bytes: Qt takes file names as UTF-8 text and cannot
    // open one that is not. A FIFO or device is refused, never waited on.
    std::string why;
    const int descriptor = brevane::open_regular_file(path, why);
    if (descriptor < 0) return refused(why == brevane::not_regular_file ? "'" + path + "' is " + why : "cannot open: " + why);
    stoppable_file file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refused("Qt: " + file.errorString().toStdString());
    }
    const qt_messages messages;
    // No format name: Qt tells the file type from the contents.
    QImageReader reader(&file);
    // Qt's own allocation limit gives way to the image library's.
    QImageReader::setAllocationLimit(qt_allocation_limit_megabytes());
    const QSize announced = reader.size();
    if (announced.isValid()) {
        const std::int64_t bytes = ts::checked_level_bytes(4, announced.width(), announced.height(), 1);
        if (bytes < 0) return refused(ts::level_size_refusal(4, announced.width(), announced.height()));
        if (!ts::picture_bytes_allowed(bytes, announced.width(), announced.height())) return {};
    }
    // Where Qt decodes to our layout, it decodes straight into the picture:
    // a QImage over the pool's bytes, which Qt's readers fill in place when
    // the size and format they find are those announced.
    const QImage::Format announced_format = reader.imageFormat();
    if (announced_format != QImage::Format_Invalid) ts::set_stored_format(stored_name(announced_format));
    if (native && announced.isValid() && deep_format(announced_format)) {
        const std::int64_t bytes = ts::checked_level_bytes(4, announced.width(), announced.height(), 1, 2);
        if (bytes < 0) return refused(ts::level_size_refusal(8, announced.width(), announced.height()));
        if (!ts::picture_bytes_allowed(bytes, announced.width(), announced.height())) return {};
    }
    if (announced.isValid() && stored_as_bgra(announced_format)) {
        ts::picture_ptr picture = ts::make_picture<ts::b8g8r8a8>(announced.width(), announced.height());
        const std::int64_t needed = ts::checked_level_bytes(4, announced.width(), announced.height(), 1);
        if (picture->size() < needed) return refused(ts::pool_refusal(needed));
        QImage target(picture->data(), announced.width(), announced.height(), picture->pitch(), announced_format);
        if (!reader.read(&target)) return refused(why_unread(reader, messages));
        if (target.constBits() == picture->data() && target.format() == announced_format &&
            target.size() == announced) {
            if (announced_format == QImage::Format_RGB32) make_opaque(*picture);
            return picture;
        }
        // The reader made a picture of its own after all.
        return copied_from(target);
    }
    const QImage source = reader.read();
    if (source.isNull()) return refused(why_unread(reader, messages));
    if (announced_format == QImage::Format_Invalid) ts::set_stored_format(stored_name(source.format()));
    if (native && deep_format(source.format())) return copied_deep_from(source);
    return copied_from(source);
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
