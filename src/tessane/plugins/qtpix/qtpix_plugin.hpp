#pragma once
// Reads every picture file Qt can read as a b8g8r8a8 picture.
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

struct QTPIX_plugin : ts::tessane_plugin {
    QTPIX_plugin() = default;
    QTPIX_plugin(const QTPIX_plugin& other) : ts::tessane_plugin(other) {}
    QTPIX_plugin& operator=(const QTPIX_plugin&) { return *this; }
    ~QTPIX_plugin() override = default;

    // The picture, top row first; empty when Qt cannot read the file or
    // there is no memory for the pixels.
    ts::picture_ptr load(const boost::filesystem::path& path) override;
    // This plug-in cannot write pictures.
    bool store(const boost::filesystem::path& path, const ts::picture_ptr& picture) override;
};

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
