#include "tessane/plugins/qtpix/qt_writer.hpp"

#include "tessane/plugins/qtpix/qt_messages.hpp"
#include "tessane/plugins/qtpix/qt_thread_anchor.hpp"
#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

#include "brevane/parameters.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "tessane/picture_file.hpp"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <cstring>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

constexpr bool little_endian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// Whether every pixel of a b8g8r8a8 picture has alpha 255. Eight pixels at a
// time: their alpha bytes all set is the word's alpha mask all set.
bool opaque(const ts::picture& picture) {
    constexpr std::uint64_t alpha = 0xff000000ff000000ull;
    const std::size_t width = static_cast<std::size_t>(picture.width());
    for (int y = 0; y < picture.height(); ++y) {
        const unsigned char* row = picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.pitch());
        std::uint64_t all = alpha;
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            std::uint64_t words[4];
            std::memcpy(words, row + 4 * x, sizeof words);
            all &= words[0] & words[1] & words[2] & words[3];
        }
        if ((all & alpha) != alpha) return false;
        for (; x < width; ++x)
            if (row[4 * x + 3] != 255) return false;
    }
    return true;
}

// Whether every alpha word of an r16g16b16a16 picture is 65535.
bool opaque16(const ts::picture& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(picture.data()) + static_cast<std::ptrdiff_t>(y) * picture.pitch();
        for (int x = 0; x < picture.width(); ++x)
            if (row[4 * x + 3] != 65535) return false;
    }
    return true;
}

// Whether every pixel has red, green and blue alike (and, with alpha, opaque).
template <typename Sample, int channels>
bool all_grey(const ts::picture& picture, int pitch_samples) {
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const Sample*>(picture.data()) + static_cast<std::ptrdiff_t>(y) * pitch_samples;
        bool grey = true;
        for (int x = 0; x < picture.width(); ++x, row += channels) {
            grey &= row[0] == row[1] && row[1] == row[2];
            if (channels == 4) grey &= row[3] == static_cast<Sample>(~Sample{0});
        }
        if (!grey) return false;
    }
    return true;
}

// The first sample of every pixel, as the rows of a grey QImage of its own.
template <typename Sample, int channels>
QImage grey_copy(const ts::picture& picture, int pitch_samples, QImage::Format format) {
    QImage grey(picture.width(), picture.height(), format);
    if (grey.isNull()) return grey;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const Sample*>(picture.data()) + static_cast<std::ptrdiff_t>(y) * pitch_samples;
        auto* out = reinterpret_cast<Sample*>(grey.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) out[x] = row[channels * x];
    }
    return grey;
}

}  // namespace

// Writes the image through QImageWriter into the file, put in place once complete.
bool write_image(const std::string& file, const std::string& format, const qt_write_settings& settings,
                 const QImage& image);

std::string qt_write_formats() {
    std::string list;
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        list += (list.empty() ? "" : " ") + format.toLower().toStdString();
    return list;
}

bool write_with_qt(const std::string& file, const std::string& format, const qt_write_settings& settings,
                   const ts::picture_ptr& source) {
    anchor_qt_thread_data();
    if (!QImageWriter::supportedImageFormats().contains(QByteArray(format.c_str())))
        return brevane::refuse("Qt writes no '" + format + "' files here; it writes " + qt_write_formats());
    const std::wstring pixel_format = source && source->format ? source->format->pixel_format : std::wstring();
    // More than 8 bits go to Qt as 16 bits (PNG and TIFF keep them; formats
    // of 8 bits are brought down by Qt), straight alpha.
    if (pixel_format == L"r16g16b16a16" || pixel_format == L"r32g32b32a32f") {
        const ts::picture_ptr deep = ts::picture_to_write(source, L"r16g16b16a16");
        if (!deep) return false;
        const ts::picture& p = *deep;
        if (settings.grey_when_grey && all_grey<std::uint16_t, 4>(p, p.pitch())) {
            const QImage grey = grey_copy<std::uint16_t, 4>(p, p.pitch(), QImage::Format_Grayscale16);
            if (grey.isNull()) return brevane::refuse("no memory for a grey copy of the picture");
            return write_image(file, format, settings, grey);
        }
        const QImage image(p.data(), p.width(), p.height(), static_cast<qsizetype>(p.pitch()) * 2,
                           opaque16(p) ? QImage::Format_RGBX64 : QImage::Format_RGBA64);
        return write_image(file, format, settings, image);
    }
    // Qt's ARGB32 is B, G, R, A in memory on a little-endian host only.
    const bool keeps_alpha = pixel_format == L"b8g8r8a8" && little_endian;
    const bool grey = pixel_format == L"l8";
    const ts::picture_ptr picture = ts::picture_to_write(source, keeps_alpha ? L"b8g8r8a8" : grey ? L"l8" : L"r8g8b8");
    if (!picture) return false;
    const ts::picture& p = *picture;
    if (settings.grey_when_grey && !grey) {
        const bool all = keeps_alpha ? all_grey<unsigned char, 4>(p, p.pitch()) : all_grey<unsigned char, 3>(p, p.pitch());
        if (all) {
            const QImage copy = keeps_alpha ? grey_copy<unsigned char, 4>(p, p.pitch(), QImage::Format_Grayscale8)
                                            : grey_copy<unsigned char, 3>(p, p.pitch(), QImage::Format_Grayscale8);
            if (copy.isNull()) return brevane::refuse("no memory for a grey copy of the picture");
            return write_image(file, format, settings, copy);
        }
    }
    // A QImage over the picture's own rows, without a copy; RGB32 is the same
    // bytes as ARGB32 with the alpha byte ignored, which Qt writes as RGB.
    const QImage::Format qt_format = keeps_alpha ? (opaque(p) ? QImage::Format_RGB32 : QImage::Format_ARGB32)
                                     : grey      ? QImage::Format_Grayscale8
                                                 : QImage::Format_RGB888;
    const QImage image(p.data(), p.width(), p.height(), p.pitch(), qt_format);
    return write_image(file, format, settings, image);
}

bool write_image(const std::string& file, const std::string& format, const qt_write_settings& settings,
                 const QImage& image) {
    const qt_messages messages;
    return ts::write_picture_file(file, [&](int descriptor) {
        QFile out;
        if (!out.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return brevane::refuse("Qt: " + out.errorString().toStdString());
        QImageWriter writer(&out, QByteArray(format.c_str()));
        if (settings.quality >= 0) writer.setQuality(settings.quality);
        // Qt's PNG writer takes 0..100 and uses 100 * 9 / 91 of it as the
        // zlib level: the smallest figure that gives the level asked.
        if (settings.compression >= 0) writer.setCompression((settings.compression * 91 + 8) / 9);
        if (!writer.write(image)) return brevane::refuse(messages.with("Qt: " + writer.errorString().toStdString()));
        return out.flush() || brevane::refuse("Qt: " + out.errorString().toStdString());
    });
}

bool QTPIX_plugin::store(const boost::filesystem::path& path, const ts::picture_ptr& picture) {
    const brevane::uri target = brevane::parse_uri(path.string());
    if (!target.names_file()) return brevane::refuse("writes files only");
    qt_write_settings settings;
    if (const auto text = target.parameter("quality")) {
        const auto parsed = brevane::parse_integer(*text, 0, 100);
        if (!parsed) return brevane::refuse("quality must be 0..100, not '" + *text + "'");
        settings.quality = static_cast<int>(*parsed);
    }
    const std::string format = target.extension.empty() ? std::string() : target.extension.substr(1);
    if (const auto text = target.parameter("level")) {
        const auto parsed = brevane::parse_integer(*text, 0, 9);
        if (!parsed) return brevane::refuse("level must be 0..9, not '" + *text + "'");
        if (format != "png") return brevane::refuse("level is the compression of PNG files only");
        settings.compression = static_cast<int>(*parsed);
    }
    if (const auto text = target.parameter("grey")) {
        if (*text != "auto" && *text != "no") return brevane::refuse("grey must be auto or no, not '" + *text + "'");
        settings.grey_when_grey = *text == "auto";
    }
    return write_with_qt(target.path, format, settings, picture);
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
