#pragma once
// Every picture file Qt reads, as b8g8r8a8, and every one it writes.
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

struct QTPIX_plugin : ts::tessane_plugin {
    // The picture, top row first; empty when Qt cannot read the file or
    // there is no memory for the pixels.
    ts::picture_ptr load(const boost::filesystem::path& path) override;
    // Writes the picture in the format the extension names (qt_writer.hpp);
    // ?quality=0..100 and, for PNG, ?level=0..9.
    bool store(const boost::filesystem::path& path, const ts::picture_ptr& picture) override;
};

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
