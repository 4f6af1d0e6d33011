#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/plugins/qtpix/qt_writer.hpp"
#include "tessane/plugins/qtpix/bgra_copy.hpp"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

// The path as Qt wants a file name: native text, with backslashes on Windows.
std::string qt_file_name(const boost::filesystem::path& path) {
    std::string name = path.string();
#ifdef _WIN32
    std::replace(name.begin(), name.end(), '/', '\\');
#endif
    return name;
}

// Twice the image library's limit, in whole megabytes: Qt decodes some files
// to 8 bytes a pixel before they become our 4, and Qt's 0 would mean none.
int qt_allocation_limit_megabytes() {
    const std::int64_t megabytes = (2 * ts::max_picture_bytes() + (1 << 20) - 1) >> 20;
    return static_cast<int>(std::max<std::int64_t>(1, megabytes));
}

ts::picture_ptr refused(std::string reason) {
    brevane::set_refusal(std::move(reason));
    return {};
}

}  // namespace

ts::picture_ptr QTPIX_plugin::load(const boost::filesystem::path& path) {
    // No format name: Qt tells the file type from the contents.
    QImageReader reader(QString(qt_file_name(path).c_str()));
    // Qt's own allocation limit gives way to the image library's.
    QImageReader::setAllocationLimit(qt_allocation_limit_megabytes());
    const QSize announced = reader.size();
    if (announced.isValid()) {
        const std::int64_t bytes = ts::checked_level_bytes(4, announced.width(), announced.height(), 1);
        if (bytes < 0) return refused(ts::level_size_refusal(4, announced.width(), announced.height()));
        if (!ts::picture_bytes_allowed(bytes, announced.width(), announced.height())) return {};
    }
    const QImage source = reader.read();
    if (source.isNull()) return refused("Qt: " + reader.errorString().toStdString());
    const std::int64_t needed = ts::checked_level_bytes(4, source.width(), source.height(), 1);
    if (needed < 0) return refused(ts::level_size_refusal(4, source.width(), source.height()));
    if (!ts::picture_bytes_allowed(needed, source.width(), source.height())) return {};
    ts::picture_ptr picture = ts::make_picture<ts::b8g8r8a8>(source.width(), source.height());
    // The pool had no memory for the pixels.
    if (picture->size() < needed) return refused(ts::pool_refusal(needed));
    copy_as_bgra(source, picture->data(), static_cast<std::size_t>(picture->pitch()));
    return picture;
}

bool QTPIX_plugin::store(const boost::filesystem::path& path, const ts::picture_ptr& picture) {
    const brevane::uri target = brevane::parse_uri(path.string());
    if (!target.names_file()) return brevane::refuse("writes files only");
    int quality = -1;
    if (const auto text = target.parameter("quality")) {
        const auto parsed = brevane::parse_count(*text);
        if (!parsed || *parsed > 100) return brevane::refuse("quality must be 0..100, not '" + *text + "'");
        quality = *parsed;
    }
    const std::string format = target.extension.empty() ? std::string() : target.extension.substr(1);
    return write_with_qt(target.path, format, quality, picture);
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
