#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

#include "brevane/refusal.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_size.hpp"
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

ts::picture_ptr refused(std::string reason) {
    brevane::set_refusal(std::move(reason));
    return {};
}

}  // namespace

ts::picture_ptr QTPIX_plugin::load(const boost::filesystem::path& path) {
    // No format name: Qt tells the file type from the contents.
    QImageReader reader(QString(qt_file_name(path).c_str()));
    const QImage source = reader.read();
    if (source.isNull()) return refused("Qt: " + reader.errorString().toStdString());
    const std::int64_t needed = ts::checked_level_bytes(4, source.width(), source.height(), 1);
    if (needed < 0) return refused(ts::level_size_refusal(4, source.width(), source.height()));
    ts::picture_ptr picture = ts::make_picture<ts::b8g8r8a8>(source.width(), source.height());
    // The pool had no memory for the pixels.
    if (picture->size() < needed) return refused(ts::pool_refusal(needed));
    copy_as_bgra(source, picture->data(), static_cast<std::size_t>(picture->pitch()));
    return picture;
}

bool QTPIX_plugin::store(const boost::filesystem::path&, const ts::picture_ptr&) { return false; }

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
