#pragma once
/// @file
/// Loading and storing pictures through the image plug-ins the framework finds:
/// library type "tessane", role "input" or "output", the path as URI.
///
/// The path is matched as brevane/uri.hpp reads it (its extension, a
/// "#fragment" left out) and handed to the plug-in unchanged.
///
/// When load answers empty or store false, last_error() says why, in one line:
///   no module accepts 'x.xyz' for input
///   module qtpix does not load: <manifest>: cannot load <library>: <loader's text>
///   module hdr refused 'x.hdr': run-length packet runs past the scanline end
///
/// Threads: the reason is kept per thread, so each thread reads only what its
/// own calls recorded, and load and store may run on several threads at once.
/// Every call replaces the text; a successful one leaves it empty.
#include "tessane/image.hpp"

#include <boost/filesystem/path.hpp>

#include <string>

namespace vesk {
namespace tessane {
namespace ts {

/// The picture the first plug-in that can loads, or empty (last_error() says
/// what each refused); the caller holds the only pointer to it. The path is
/// offered to the plug-ins whose signatures the file's first bytes carry,
/// then to those that take it by name, each group by merit. A load whose
/// caller asks it to stop (brevane/stop_request.hpp) ends between rows and
/// answers empty, its reason "interrupted".
picture_ptr load(const boost::filesystem::path& path);
/// True when a plug-in that writes such paths stored the picture, tried in
/// turn by merit; a file is put in place only when it is complete.
bool store(const boost::filesystem::path& path, const picture_ptr& picture);
/// Why the last load or store on this thread failed; empty after a success.
std::string last_error();

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
