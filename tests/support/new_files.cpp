/*
 * Finds out whether a process has a new file open by reading the links in its /proc descriptor
 * directory and comparing their targets with the watched directory.
 */
#include "new_files.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace test_support {

bool writes_new_file(pid_t process, const std::string& directory) {
    const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
    // The links hold resolved absolute paths, so the directory is resolved as well. The slash
    // added below keeps /tmp/ab from passing for /tmp/a.
    char* resolved = ::realpath(directory.c_str(), nullptr);
    const std::string where = resolved != nullptr ? std::string(resolved) + "/" : directory + "/";
    std::free(resolved);
    DIR* listing = ::opendir(descriptors.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        char link[4096];
        const ssize_t length = ::readlink((descriptors + "/" + entry->d_name).c_str(), link, sizeof link - 1);
        // The entries "." and ".." are no links, and a descriptor may close while the listing is
        // read; both are passed over.
        if (length <= 0) continue;
        const std::string target(link, static_cast<std::size_t>(length));
        const std::string deleted = " (deleted)";
        if (target.compare(0, where.size(), where) != 0) continue;
        const bool unnamed = target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0;
        if (unnamed || target.find(".part") != std::string::npos) found = true;
    }
    ::closedir(listing);
    return found;
}

}  // namespace test_support
