#pragma once
/// @file
/// Base of every image plug-in; applications reach it through ts::load and ts::store.
#include "brevane/brevmod.hpp"
#include "tessane/image.hpp"

#include <boost/filesystem/path.hpp>

namespace vesk {
namespace tessane {
namespace ts {

// A plug-in class derives from this and declares no constructor, assignment
// or destructor of its own: these copy nothing, as a plug-in has no state.
struct tessane_plugin : brevane::brevmod {
    tessane_plugin();
    tessane_plugin(const tessane_plugin& other);
    tessane_plugin& operator=(const tessane_plugin& other);
    ~tessane_plugin() override;

    /// The picture in the file, or empty with the reason recorded by brevane::set_refusal().
    virtual picture_ptr load(const boost::filesystem::path& path) = 0;
    /// Writes the picture; false, with the reason recorded, when it cannot.
    virtual bool store(const boost::filesystem::path& path, const picture_ptr& picture) = 0;
};

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
