#include "tessane/plugins/qtpix/qt_writer.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/convert.hpp"
#include "tessane/picture_file.hpp"
#include "tessane/pixel_rows.hpp"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdint>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

constexpr bool little_endian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// A QImage over the picture's own rows, without a copy; null when the
// picture's rows are not all in its buffer.
QImage wrap(const ts::picture& p, QImage::Format format, int channels) {
    if (!ts::rows_inside_buffer(p) || p.pitch() < std::int64_t{p.width()} * channels) return QImage();
    return QImage(p.data(), p.width(), p.height(), p.pitch(), format);
}

}  // namespace

std::string qt_write_formats() {
    std::string list;
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        list += (list.empty() ? "" : " ") + format.toLower().toStdString();
    return list;
}

bool write_with_qt(const std::string& file, const std::string& format, int quality, const ts::picture_ptr& source) {
    if (!source || !source->format) return brevane::refuse("no picture to write");
    if (!QImageWriter::supportedImageFormats().contains(QByteArray(format.c_str())))
        return brevane::refuse("Qt writes no '" + format + "' files here; it writes " + qt_write_formats());
    if (source->width() <= 0 || source->height() <= 0)
        return brevane::refuse("a picture of " + std::to_string(source->width()) + " x " +
                               std::to_string(source->height()) + " pixels has nothing to write");
    const std::wstring& pixel_format = source->format->pixel_format;
    // Qt's ARGB32 is B, G, R, A in memory on a little-endian host only.
    const bool keeps_alpha = pixel_format == L"b8g8r8a8" && little_endian;
    const bool grey = pixel_format == L"l8";
    const ts::picture_ptr picture =
        keeps_alpha || grey ? source : ts::convert(source, L"r8g8b8", 0);
    if (!picture)
        return brevane::refuse("pictures of format " + brevane::to_string(pixel_format) + " do not convert to r8g8b8");
    const QImage image = keeps_alpha ? wrap(*picture, QImage::Format_ARGB32, 4)
                         : grey      ? wrap(*picture, QImage::Format_Grayscale8, 1)
                                     : wrap(*picture, QImage::Format_RGB888, 3);
    if (image.isNull()) return brevane::refuse("the picture's rows lie outside its buffer");
    return ts::write_picture_file(file, [&](int descriptor) {
        QFile out;
        if (!out.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return brevane::refuse("Qt: " + out.errorString().toStdString());
        QImageWriter writer(&out, QByteArray(format.c_str()));
        if (quality >= 0) writer.setQuality(quality);
        if (!writer.write(image)) return brevane::refuse("Qt: " + writer.errorString().toStdString());
        return out.flush() || brevane::refuse("Qt: " + out.errorString().toStdString());
    });
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
