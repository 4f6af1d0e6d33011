#pragma once
// Loading and storing pictures through the image plug-ins the framework finds:
// library type "tessane", role "input" or "output", the path as URI.
//
// When load answers empty or store false, last_error() says why: no module
// accepts the path, the module does not load, or the plug-in's own reason
// ("module hdr refused 'x.hdr': run-length packet runs past the scanline end").
// The text belongs to the calling thread and stays until its next load or
// store; a successful call leaves it empty.
#include "tessane/image.hpp"

#include <boost/filesystem/path.hpp>

#include <string>

namespace vesk {
namespace tessane {
namespace ts {

// The picture the first plug-in that accepts the path loads, or empty.
picture_ptr load(const boost::filesystem::path& path);
// True when the first plug-in that writes such paths stored the picture.
bool store(const boost::filesystem::path& path, const picture_ptr& picture);
// Why the last load or store on this thread failed.
std::string last_error();

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
