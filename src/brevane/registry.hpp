#pragma once
/// @file
/// Finds modules through their manifests. Directories are scanned once and the
/// result kept until a rescan; libraries are opened only when first used.
///
/// Search order: the directories of BREVANE_PLUGIN_PATH (colon-separated), then
/// the default directory "brevane" beside the brevane_bv library itself, which
/// holds in the build tree and in an install prefix alike. Only absolute
/// entries are searched, and only modules that module_trust.hpp trusts load.
#include "brevane/manifest_cache.hpp"
#include "brevane/module.hpp"
#include "brevane/module_index.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {
namespace brevane {

/// A search path entry the registry does not search, and why.
struct refused_search_entry {
    std::string entry;
    std::string reason;
};

class registry {
public:
    /// The one registry of the process. Its members may be called from any
    /// thread: they lock what they share.
    static registry& instance();

    /// The directories searched, in order.
    std::vector<std::string> search_paths() const;
    /// The entries asked for that are not searched (relative ones), for a
    /// program to tell its user; the framework itself prints nothing.
    std::vector<refused_search_entry> refused_search_paths() const;
    /// Replaces the whole search list (the environment is no longer read) and rescans.
    void set_search_paths(std::vector<std::string> paths);
    /// Back to BREVANE_PLUGIN_PATH and the default directory; rescans.
    void reset_search_paths();
    /// Reads the manifests again. Modules already loaded stay loaded.
    void rescan();

    /// Every module found, usable or not, in search order.
    std::vector<std::shared_ptr<module>> modules();
    /// Usable-looking modules of the type and role that may serve the URI, in
    /// the order to offer it to them. For a file: those whose signatures its
    /// first bytes carry (the file is read once), then those that accept it
    /// by name alone; each group highest merit first.
    /// Of another scheme: those whose patterns name it.
    std::vector<std::shared_ptr<module>> candidates(const std::string& type, const std::string& role,
                                                    const std::string& uri);

    /// Whether a manifest of the scan names the URI scheme ("http" for "http:").
    bool declares_scheme(const std::string& scheme);

    /// Calls brevmod_uninit of every loaded module; runs by itself at exit.
    /// It is final: afterwards no module loads and none makes objects (their
    /// proxies answer empty with the reason recorded), while objects made
    /// before stay usable as their modules allow.
    void shutdown();

    static std::string default_directory();

private:
    registry() = default;
    void scan_if_needed();
    void scan();
    std::vector<std::string> requested_paths_locked() const;
    /// The records of known_ by their manifest's path (a view of the record's own).
    using known_records = std::unordered_multimap<std::string_view, std::size_t>;
    std::shared_ptr<module> module_for(const std::shared_ptr<const manifest>& description, known_records& known_by_file);

    mutable std::mutex mutex_;
    bool scanned_ = false;
    bool custom_paths_ = false;
    std::vector<std::string> custom_;  ///< set_search_paths' list
    std::vector<std::string> paths_;   ///< searched by the last scan
    std::vector<std::shared_ptr<module>> modules_;
    module_index index_;  ///< of modules_
    /// What each manifest file read as, with the file's stamp then, so that a
    /// rescan reads again only the files that changed.
    struct read_manifest {
        manifest_stamp stamp;
        manifest_reading reading;
        bool settled = false;  // the stamp can tell a later change
    };
    std::unordered_map<std::string, read_manifest> manifests_read_;
    /// Lists the manifests of one directory, each as kept from the last scan,
    /// from the directory's cache or read again, and renews the cache.
    void scan_directory(const std::string& directory, std::unordered_map<std::string, read_manifest>& earlier,
                        known_records& known_by_file);
    /// Every module that was ever loaded, so a rescan never drops one.
    std::vector<std::shared_ptr<module>> known_;
};

}  // namespace brevane
}  // namespace vesk
