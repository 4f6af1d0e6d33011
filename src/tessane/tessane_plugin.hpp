#pragma once
// Base of every image plug-in.
#include "brevane/brevmod.hpp"
#include "tessane/image.hpp"

#include <boost/filesystem/path.hpp>

namespace vesk {
namespace tessane {
namespace ts {

struct tessane_plugin : brevane::brevmod {
    tessane_plugin();
    tessane_plugin(const tessane_plugin& other);
    ~tessane_plugin() override;

    // The picture in the file, or empty.
    virtual picture_ptr load(const boost::filesystem::path& path) = 0;
    // Writes the picture; false when it cannot.
    virtual bool store(const boost::filesystem::path& path, const picture_ptr& picture) = 0;
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
