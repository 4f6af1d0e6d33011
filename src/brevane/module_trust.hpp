#pragma once
/// @file
/// Who may have put a module where the framework looks for one. A module runs
/// code in the caller's process as soon as its library is opened, so the
/// framework takes modules only from places that the caller or root alone can
/// change: every check the registry and a module make before a library is
/// opened is here, for any caller that finds modules (a scan, a cache of one).
///
/// - A search path entry is an absolute directory; a relative one would be
///   looked up from whatever directory the program runs in.
/// - A module's directory is owned by root or the caller and not writable by
///   others, unless it is sticky (as /tmp), where others cannot replace the
///   files they do not own. The directories above it are not judged.
/// - A manifest and a library are owned by root or the caller and writable
///   by neither group nor others.
/// - The library a manifest names is a file in the manifest's own directory,
///   and stays there when its symbolic links are followed.
#include "brevane/manifest.hpp"

#include <sys/stat.h>

#include <string>

namespace vesk {
namespace brevane {

/// False, with the reason, when entry is not an absolute path.
bool trusted_search_entry(const std::string& entry, std::string& reason);

/// False, with the reason naming directory, when it holds modules nobody
/// should trust: owned by another user, or writable by others without the
/// sticky bit. A directory that cannot be looked at holds no modules and is
/// not refused here.
bool trusted_module_directory(const std::string& directory, std::string& reason);

/// False, with the reason naming path, when the file whose status is given
/// is owned by another user or writable by group or others.
bool trusted_module_file(const std::string& path, const struct stat& status, std::string& reason);

/// The real path of the manifest's library, when it lies in the manifest's
/// own directory and passes trusted_module_file; otherwise false with the
/// reason ("/p/x.so leads out of its manifest's directory, to /q/x.so").
bool resolve_module_library(const manifest& description, std::string& library, std::string& reason);

}  // namespace brevane
}  // namespace vesk
