#include "tessane/plugins/qtpix/qt_writer.hpp"

#include "brevane/refusal.hpp"
#include "tessane/picture_file.hpp"

#include <QFile>
#include <QImage>
#include <QImageWriter>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

constexpr bool little_endian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

}  // namespace

std::string qt_write_formats() {
    std::string list;
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        list += (list.empty() ? "" : " ") + format.toLower().toStdString();
    return list;
}

bool write_with_qt(const std::string& file, const std::string& format, int quality, const ts::picture_ptr& source) {
    if (!QImageWriter::supportedImageFormats().contains(QByteArray(format.c_str())))
        return brevane::refuse("Qt writes no '" + format + "' files here; it writes " + qt_write_formats());
    const std::wstring pixel_format = source && source->format ? source->format->pixel_format : std::wstring();
    // Qt's ARGB32 is B, G, R, A in memory on a little-endian host only.
    const bool keeps_alpha = pixel_format == L"b8g8r8a8" && little_endian;
    const bool grey = pixel_format == L"l8";
    const ts::picture_ptr picture = ts::picture_to_write(source, keeps_alpha ? L"b8g8r8a8" : grey ? L"l8" : L"r8g8b8");
    if (!picture) return false;
    const ts::picture& p = *picture;
    // A QImage over the picture's own rows, without a copy.
    const QImage image(p.data(), p.width(), p.height(), p.pitch(),
                       keeps_alpha ? QImage::Format_ARGB32 : grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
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
