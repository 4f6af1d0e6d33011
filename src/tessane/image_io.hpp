#pragma once
// Loading and storing pictures through the image plug-ins the framework finds:
// library type "tessane", role "input" or "output", the path as URI.
#include "tessane/image.hpp"

#include <boost/filesystem/path.hpp>

namespace vesk {
namespace tessane {
namespace ts {

// The picture the first plug-in that accepts the path loads, or empty.
picture_ptr load(const boost::filesystem::path& path);
// True when the first plug-in that writes such paths stored the picture.
bool store(const boost::filesystem::path& path, const picture_ptr& picture);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
