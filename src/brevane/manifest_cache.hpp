#pragma once
/// @file
/// What the manifests of one module directory read as, kept in one file per
/// directory so that a program finds its modules without reading and parsing
/// each manifest: the cache is read with one mmap, and each manifest is taken
/// from it while its file has the identity, size and times (nanoseconds) it
/// had then. A manifest changed, replaced, added or removed since is not in
/// the cache under its present stamp, so it is read again; only stamps that
/// could tell a later change are written (manifest_stamp::settled).
///
/// The cache says what a manifest reads as, nothing of whether to trust it:
/// the registry judges directories, manifests and libraries as it does
/// without a cache (module_trust.hpp), from their present status.
///
/// Where: $XDG_CACHE_HOME/brevane (else ~/.cache/brevane), a directory of the
/// caller alone, in a file named by a hash of the module directory's path.
/// Not beside the modules: their directory is often not the caller's to
/// write (an install prefix), a file added there would move the directory's
/// own time on every write, and readers of one directory may be different
/// users. Without a usable cache directory the registry keeps what it read
/// in memory only.
///
/// The cache file is outside input like a manifest: it is used only when it
/// is a regular file (no symbolic link) owned by root or the caller and
/// writable by neither group nor others, in a cache directory of the caller's
/// not writable by others; made by this build of the framework (the
/// library's own identity is in it) for this directory (path, device and
/// inode); with its checksum (XXH3) right and every length and offset in its
/// bounds. Any doubt and the cache finds nothing, so the directory is
/// scanned. A new cache replaces the old by a rename, never in place.
#include "brevane/manifest.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {
namespace brevane {

/// A file's identity, size and times, which change whenever it is written,
/// replaced or has its status changed (the change time cannot be set back).
struct manifest_stamp {
    unsigned long long device = 0, inode = 0;
    long long size = 0, modified_ns = 0, changed_ns = 0;

    static manifest_stamp of(const struct stat& status);
    /// File times move in clock ticks, so a file written again within the
    /// tick of its last write keeps its times: a stamp tells a later change
    /// only once its times lie a second in the past (as git does with its
    /// index).
    bool settled() const;
    bool operator==(const manifest_stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified_ns == other.modified_ns && changed_ns == other.changed_ns;
    }
};

/// What a manifest file read as: its description, or why it has none.
struct manifest_reading {
    std::shared_ptr<const manifest> description;
    std::string error;
    bool unreadable = false;  // the file could not be read: the next scan tries again
};

class manifest_cache {
public:
    /// The cache of the module directory (directory_status is its status),
    /// or one that finds nothing when there is none to trust.
    static manifest_cache open(const std::string& directory, const struct stat& directory_status);

    manifest_cache() = default;
    manifest_cache(manifest_cache&& other) noexcept;
    manifest_cache& operator=(manifest_cache&& other) noexcept;
    manifest_cache(const manifest_cache&) = delete;
    manifest_cache& operator=(const manifest_cache&) = delete;
    ~manifest_cache();

    /// Whether the cache holds the manifest file named (in the directory)
    /// under this stamp.
    bool holds(std::string_view name, const manifest_stamp& stamp) const { return at(name, stamp) != nullptr; }
    /// What the manifest file named read as, when the cache holds it under
    /// this stamp; path is the manifest's path.
    bool find(std::string_view name, const manifest_stamp& stamp, const std::string& path,
              manifest_reading& out) const;
    /// Manifests in the cache.
    std::size_t size() const { return entries_.size(); }

private:
    struct entry {
        std::string_view name;
        manifest_stamp stamp;
        bool parsed;  // a record of a manifest, else the text of why it is none
        const char* body;
        std::size_t body_size;
    };
    const entry* at(std::string_view name, const manifest_stamp& stamp) const;
    bool index(const std::string& directory, const struct stat& directory_status);
    void unmap();

    void* map_ = nullptr;
    std::size_t mapped_ = 0;
    std::vector<entry> entries_;  // sorted by name
    mutable std::size_t next_ = 0;  // after the last found: a scan asks in name order
};

/// A new cache for a module directory, from every manifest given.
class manifest_cache_writer {
public:
    /// Adds what the manifest file named read as; one of a stamp that is not
    /// settled, or of a file that could not be read, is left out. The name
    /// and the reading are the caller's, kept until write.
    void add(std::string_view name, const manifest_stamp& stamp, const manifest_reading& reading);
    /// Manifests added that the cache will hold.
    std::size_t size() const { return entries_.size(); }
    /// Writes the cache through a new file renamed over the old; false when
    /// it could not (the cache is then as it was).
    bool write(const std::string& directory, const struct stat& directory_status);

private:
    struct entry {
        std::string_view name;
        manifest_stamp stamp;
        const manifest_reading* reading;
    };
    std::vector<entry> entries_;
};

/// Where the caches are kept, created for the caller alone where missing;
/// empty when there is no such directory to trust.
std::string manifest_cache_directory();

}  // namespace brevane
}  // namespace vesk
