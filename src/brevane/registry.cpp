#include "brevane/registry.hpp"

#include "brevane/regular_file.hpp"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>

namespace vesk {
namespace brevane {
namespace {

constexpr std::size_t manifest_size_limit = 64 * 1024;

std::vector<std::string> split_path_list(const char* text) {
    std::vector<std::string> out;
    if (text == nullptr) return out;
    std::string entry;
    std::istringstream in(text);
    while (std::getline(in, entry, ':'))
        if (!entry.empty()) out.push_back(entry);
    return out;
}

std::vector<std::string> manifest_files(const std::string& directory) {
    std::vector<std::string> files;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return files;
    const std::string extension = manifest_extension;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            files.push_back(directory + "/" + name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

bool same_manifest(const manifest& a, const manifest& b) {
    return a.path == b.path && a.name == b.name && a.library == b.library && a.type == b.type &&
           a.roles == b.roles && a.accepts == b.accepts && a.merit == b.merit && a.abi == b.abi;
}

void shutdown_at_exit() { registry::instance().shutdown(); }

std::atomic<bool> shut_down{false};

// Registering the shutdown once per library initialised makes it run before
// the static destructors of every module loaded so far.
module_host host() { return {[] { return shut_down.load(); }, [] { std::atexit(shutdown_at_exit); }}; }

}  // namespace

registry& registry::instance() {
    // Never destroyed, so modules may still be asked for at exit.
    static registry* instance = new registry;
    return *instance;
}

std::string registry::default_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&registry::default_directory), &info) == 0 || info.dli_fname == nullptr)
        return "brevane";
    std::string library = info.dli_fname;
    const auto slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/brevane";
}

std::vector<std::string> registry::search_paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (custom_paths_) return paths_;
    std::vector<std::string> paths = split_path_list(std::getenv("BREVANE_PLUGIN_PATH"));
    paths.push_back(default_directory());
    return paths;
}

void registry::set_search_paths(std::vector<std::string> paths) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        custom_paths_ = true;
        paths_ = std::move(paths);
    }
    rescan();
}

void registry::reset_search_paths() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        custom_paths_ = false;
        paths_.clear();
    }
    rescan();
}

void registry::rescan() {
    const std::vector<std::string> paths = search_paths();
    std::lock_guard<std::mutex> lock(mutex_);
    paths_ = paths;
    scan();
}

void registry::scan_if_needed() {
    if (scanned_) return;
    if (!custom_paths_) {
        paths_ = split_path_list(std::getenv("BREVANE_PLUGIN_PATH"));
        paths_.push_back(default_directory());
    }
    scan();
}

// A record for the same manifest and library is kept while it is loaded or
// not yet tried, so that a caller holding it and the next scan's callers
// share one record.
std::shared_ptr<module> registry::module_for(const manifest& description) {
    for (const auto& known : known_) {
        const manifest& seen = known->description();
        if (seen.path != description.path || seen.library != description.library) continue;
        const module_state state = known->state();
        if (state == module_state::loaded || (state == module_state::found && same_manifest(seen, description))) return known;
    }
    auto fresh = std::make_shared<module>(description, host());
    known_.push_back(fresh);
    return fresh;
}

void registry::scan() {
    modules_.clear();
    for (const std::string& directory : paths_) {
        for (const std::string& path : manifest_files(directory)) {
            std::string text, error;
            if (!read_regular_file(path, manifest_size_limit, text, error)) {
                modules_.push_back(std::make_shared<module>(path, "cannot read the manifest: " + error));
                continue;
            }
            auto description = parse_manifest(text, path, error);
            if (!description) {
                modules_.push_back(std::make_shared<module>(path, "bad manifest: " + error));
                continue;
            }
            modules_.push_back(module_for(*description));
        }
    }
    // Drop modules that were never loaded and are no longer listed.
    known_.erase(std::remove_if(known_.begin(), known_.end(),
                                [this](const std::shared_ptr<module>& known) {
                                    return known->state() != module_state::loaded &&
                                           std::find(modules_.begin(), modules_.end(), known) == modules_.end();
                                }),
                 known_.end());
    scanned_ = true;
}

std::vector<std::shared_ptr<module>> registry::modules() {
    std::lock_guard<std::mutex> lock(mutex_);
    scan_if_needed();
    return modules_;
}

std::vector<std::shared_ptr<module>> registry::candidates(const std::string& type, const std::string& role,
                                                          const std::string& uri) {
    std::vector<std::shared_ptr<module>> found;
    std::vector<std::shared_ptr<module>> with_magic;
    const brevane::uri target = parse_uri(uri);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scan_if_needed();
        for (const auto& candidate : modules_) {
            if (candidate->state() == module_state::unusable) continue;
            if (candidate->description().serves(type, role, target)) found.push_back(candidate);
            if (!candidate->description().magic.empty()) with_magic.push_back(candidate);
        }
    }
    // Nothing by name: the file's first bytes, read once, against the signatures.
    if (found.empty() && !with_magic.empty() && target.names_file()) {
        if (const auto head = read_file_head(target.path)) {
            for (const auto& candidate : with_magic)
                if (candidate->description().recognises(type, role, *head)) found.push_back(candidate);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->description().merit > b->description().merit;
    });
    return found;
}

void registry::shutdown() {
    std::vector<std::shared_ptr<module>> loaded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_down = true;
        loaded = known_;
    }
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) (*it)->uninit();
}

}  // namespace brevane
}  // namespace vesk
