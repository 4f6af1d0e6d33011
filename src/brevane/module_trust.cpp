/*
 * Decides whether a search path entry, a module directory or a library file may be used, going by
 * absolute paths, owners and write permissions. A refusal returns false with a text in reason; a
 * pass leaves reason untouched. Resolving a module's library follows symbolic links first and then
 * applies the file check to what they lead to.
 */
#include "brevane/module_trust.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vesk {
namespace brevane {
namespace {

// The effective uid counts, so a set-user-ID program is judged by the user it runs as, not the one
// who started it.
bool owned_by_root_or_caller(const struct stat& status) { return status.st_uid == 0 || status.st_uid == ::geteuid(); }

std::string owner_problem(const std::string& path, const struct stat& status) {
    return path + " is owned by uid " + std::to_string(status.st_uid) + ", neither root nor the caller (uid " +
           std::to_string(::geteuid()) + ")";
}

// "mods/a" gives "mods", "a" gives "." and "/a" gives "/", where cutting at the slash would leave
// an empty path.
std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path with every symbolic link followed, or empty with errno set.
std::string real_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

bool trusted_search_entry(const std::string& entry, std::string& reason) {
    if (!entry.empty() && entry.front() == '/') return true;
    reason = "module path entry '" + entry + "' is not searched: it is not an absolute path";
    return false;
}

bool trusted_module_directory(const std::string& directory, std::string& reason) {
    struct stat status {};
    // A path that is missing or no directory passes, as there is no directory to judge.
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return true;
    if (!owned_by_root_or_caller(status)) {
        reason = owner_problem(directory, status);
        return false;
    }
    // Mode 0777 is refused but 1777 passes: the sticky bit keeps users from removing or renaming
    // files of others there.
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
        reason = directory + " is writable by others";
        return false;
    }
    return true;
}

bool trusted_module_file(const std::string& path, const struct stat& status, std::string& reason) {
    if (!owned_by_root_or_caller(status)) {
        reason = owner_problem(path, status);
        return false;
    }
    // Mode 0664 is reported as writable by its group, 0666 as writable by others.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = path + ((status.st_mode & S_IWOTH) != 0 ? " is writable by others" : " is writable by its group");
        return false;
    }
    return true;
}

bool resolve_module_library(const manifest& description, std::string& library, std::string& reason) {
    const std::string named = description.library_path();
    const std::string directory = real_path(parent_of(description.path));
    // The library is resolved only if the directory was, so errno below belongs to the call that
    // failed.
    const std::string resolved = directory.empty() ? std::string() : real_path(named);
    if (resolved.empty()) {
        reason = "cannot load " + named + ": " + std::strerror(errno);
        return false;
    }
    // Both sides are resolved, so a manifest directory reached through a link still compares
    // equal. A library link to a file beside it passes; one into another directory, even a
    // subdirectory, does not.
    if (parent_of(resolved) != directory) {
        reason = named + " leads out of its manifest's directory, to " + resolved;
        return false;
    }
    struct stat status {};
    if (::stat(resolved.c_str(), &status) != 0) {
        reason = "cannot load " + named + ": " + std::strerror(errno);
        return false;
    }
    if (!trusted_module_file(resolved, status, reason)) return false;
    // The caller gets the resolved path, so it opens the file checked here and not the link.
    library = resolved;
    return true;
}

}  // namespace brevane
}  // namespace vesk
