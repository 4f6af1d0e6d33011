#pragma once
// Radiance RGBE pictures, read as r32g32b32f images and written from them.
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

struct HDR_plugin : ts::tessane_plugin {
    // The picture in the file, or empty when it cannot be read whole.
    ts::picture_ptr load(const boost::filesystem::path& path) override;
    // Writes the picture (converted to r32g32b32f) as run-length RGBE.
    bool store(const boost::filesystem::path& path, const ts::picture_ptr& picture) override;
};

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
