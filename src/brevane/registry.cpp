#include "brevane/registry.hpp"

#include "brevane/module_trust.hpp"
#include "brevane/regular_file.hpp"

#include <dirent.h>
#include <time.h>
#include <sys/stat.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <unordered_set>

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

// The entries that may be searched; the others go to refused with the reason.
std::vector<std::string> trusted_entries(const std::vector<std::string>& entries,
                                         std::vector<refused_search_entry>* refused) {
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        std::string reason;
        if (trusted_search_entry(entry, reason))
            kept.push_back(entry);
        else if (refused != nullptr)
            refused->push_back({entry, reason});
    }
    return kept;
}

// The manifests of a directory, sorted, each with its file's status when
// that could be had (taken through the open directory, without a path walk).
struct listed_manifest {
    std::string path;
    struct stat status {};
    bool stamped = false;
};

std::vector<listed_manifest> manifest_files(const std::string& directory) {
    std::vector<listed_manifest> files;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return files;
    const std::string extension = manifest_extension;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
            listed_manifest file;
            file.path = directory + "/" + name;
            file.stamped = ::fstatat(dirfd(dir), entry->d_name, &file.status, 0) == 0 && S_ISREG(file.status.st_mode);
            files.push_back(std::move(file));
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end(),
              [](const listed_manifest& a, const listed_manifest& b) { return a.path < b.path; });
    return files;
}

bool same_manifest(const manifest& a, const manifest& b) {
    const auto same_parameters = [](const manifest& x, const manifest& y) {
        if (x.parameters.size() != y.parameters.size()) return false;
        for (std::size_t i = 0; i < x.parameters.size(); ++i)
            if (x.parameters[i].role != y.parameters[i].role || x.parameters[i].name != y.parameters[i].name ||
                x.parameters[i].kind() != y.parameters[i].kind() || x.parameters[i].fallback != y.parameters[i].fallback)
                return false;
        return true;
    };
    return a.path == b.path && a.name == b.name && a.library == b.library && a.type == b.type &&
           a.roles == b.roles && a.accepts == b.accepts && a.merit == b.merit && a.abi == b.abi &&
           same_parameters(a, b);
}

bool role_is_input(const std::string& role) {
    return role.size() == 5 && std::equal(role.begin(), role.end(), "input",
                                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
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
    // The loader may hold the name it was given, relative to a directory long left.
    std::string library = info.dli_fname;
    if (char* resolved = ::realpath(info.dli_fname, nullptr)) {
        library = resolved;
        std::free(resolved);
    }
    const auto slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/brevane";
}

std::vector<std::string> registry::requested_paths_locked() const {
    if (custom_paths_) return custom_;
    std::vector<std::string> paths = split_path_list(std::getenv("BREVANE_PLUGIN_PATH"));
    paths.push_back(default_directory());
    return paths;
}

std::vector<std::string> registry::search_paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trusted_entries(requested_paths_locked(), nullptr);
}

std::vector<refused_search_entry> registry::refused_search_paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<refused_search_entry> refused;
    trusted_entries(requested_paths_locked(), &refused);
    return refused;
}

void registry::set_search_paths(std::vector<std::string> paths) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        custom_paths_ = true;
        custom_ = std::move(paths);
    }
    rescan();
}

void registry::reset_search_paths() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        custom_paths_ = false;
        custom_.clear();
    }
    rescan();
}

void registry::rescan() {
    std::lock_guard<std::mutex> lock(mutex_);
    scan();
}

void registry::scan_if_needed() {
    if (!scanned_) scan();
}

// A record for the same manifest and library is kept while it is loaded or
// not yet tried, so that a caller holding it and the next scan's callers
// share one record.
std::shared_ptr<module> registry::module_for(
    const manifest& description, std::unordered_map<std::string, std::vector<std::size_t>>& known_by_file) {
    std::vector<std::size_t>& same_file = known_by_file[description.path + '\0' + description.library];
    for (const std::size_t position : same_file) {
        const auto& known = known_[position];
        const manifest& seen = known->description();
        if (seen.path != description.path || seen.library != description.library) continue;
        const module_state state = known->state();
        if (state == module_state::loaded || (state == module_state::found && same_manifest(seen, description))) return known;
    }
    same_file.push_back(known_.size());
    auto fresh = std::make_shared<module>(description, host());
    known_.push_back(fresh);
    return fresh;
}

// A manifest whose file has the same identity, size and times as when it was
// last read is taken as read then; any other is read and parsed again.
const registry::read_manifest& registry::read_again_if_changed(
    const std::string& path, const struct stat* status, std::unordered_map<std::string, read_manifest>& earlier,
    std::unordered_map<std::string, read_manifest>& now) {
    const bool stamped = status != nullptr;
    file_stamp stamp;
    if (stamped) {
        stamp.device = status->st_dev;
        stamp.inode = status->st_ino;
        stamp.size = status->st_size;
        stamp.modified_ns = status->st_mtim.tv_sec * 1000000000LL + status->st_mtim.tv_nsec;
        stamp.changed_ns = status->st_ctim.tv_sec * 1000000000LL + status->st_ctim.tv_nsec;
        // A directory listed twice reads its manifests once in a scan.
        const auto this_scan = now.find(path);
        if (this_scan != now.end() && this_scan->second.stamp == stamp) return this_scan->second;
        const auto known = earlier.find(path);
        if (known != earlier.end() && known->second.settled && known->second.stamp == stamp) {
            read_manifest& kept = now[path] = std::move(known->second);
            earlier.erase(known);
            return kept;
        }
    }
    read_manifest fresh;
    fresh.stamp = stamp;
    // File times move in clock ticks, so a file written again within the tick
    // of its last write keeps its times: a stamp is trusted only once its
    // times lie a second in the past (as git does with its index).
    timespec now_time {};
    clock_gettime(CLOCK_REALTIME, &now_time);
    const long long now_ns = now_time.tv_sec * 1000000000LL + now_time.tv_nsec;
    fresh.settled = stamped && now_ns - std::max(stamp.modified_ns, stamp.changed_ns) > 1000000000LL;
    std::string text, error;
    if (!read_regular_file(path, manifest_size_limit, text, error)) {
        fresh.error = "cannot read the manifest: " + error;
    } else {
        fresh.description = parse_manifest(text, path, error);
        if (!fresh.description) fresh.error = "bad manifest: " + error;
    }
    // Only a file whose stamp was taken can be known again.
    if (!stamped) return now["\0" + path] = std::move(fresh);
    return now[path] = std::move(fresh);
}

void registry::scan() {
    paths_ = trusted_entries(requested_paths_locked(), nullptr);
    modules_.clear();
    std::unordered_map<std::string, read_manifest> earlier;
    earlier.swap(manifests_read_);
    // The records kept from earlier scans, by manifest and library, so that
    // each manifest finds its own in one look.
    std::unordered_map<std::string, std::vector<std::size_t>> known_by_file;
    for (std::size_t position = 0; position < known_.size(); ++position) {
        const manifest& seen = known_[position]->description();
        known_by_file[seen.path + '\0' + seen.library].push_back(position);
    }
    for (const std::string& directory : paths_) {
        std::string untrusted;
        trusted_module_directory(directory, untrusted);
        for (const listed_manifest& file : manifest_files(directory)) {
            std::string problem = untrusted;
            if (problem.empty() && file.stamped) trusted_module_file(file.path, file.status, problem);
            if (!problem.empty()) {
                modules_.push_back(std::make_shared<module>(file.path, problem));
                continue;
            }
            const read_manifest& read =
                read_again_if_changed(file.path, file.stamped ? &file.status : nullptr, earlier, manifests_read_);
            if (read.description)
                modules_.push_back(module_for(*read.description, known_by_file));
            else
                modules_.push_back(std::make_shared<module>(file.path, read.error));
        }
    }
    // Drop modules that were never loaded and are no longer listed.
    const std::unordered_set<const module*> listed = [this] {
        std::unordered_set<const module*> out;
        for (const auto& listed_module : modules_) out.insert(listed_module.get());
        return out;
    }();
    known_.erase(std::remove_if(known_.begin(), known_.end(),
                                [&](const std::shared_ptr<module>& known) {
                                    return known->state() != module_state::loaded && listed.count(known.get()) == 0;
                                }),
                 known_.end());
    index_.build(modules_);
    scanned_ = true;
}

std::vector<std::shared_ptr<module>> registry::modules() {
    std::lock_guard<std::mutex> lock(mutex_);
    scan_if_needed();
    return modules_;
}

std::vector<std::shared_ptr<module>> registry::candidates(const std::string& type, const std::string& role,
                                                          const std::string& uri) {
    std::vector<std::shared_ptr<module>> by_name;
    std::vector<std::shared_ptr<module>> with_magic;
    const brevane::uri target = parse_uri(uri);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scan_if_needed();
        for (const std::size_t position : index_.serving(type, role, target))
            if (modules_[position]->state() != module_state::unusable) by_name.push_back(modules_[position]);
        // Signatures describe what a module reads: an output is never read.
        if (target.names_file() && target.problem.empty() && role_is_input(role))
            for (const std::size_t position : index_.with_magic()) {
                const module& known = *modules_[position];
                if (known.state() != module_state::unusable && known.description().type == type &&
                    known.description().has_role("input"))
                    with_magic.push_back(modules_[position]);
            }
    }
    // What the file is comes before what it is called: the modules whose
    // signatures its first bytes carry (the file is read once), then those
    // that take it by name alone; each group by merit.
    std::vector<std::shared_ptr<module>> by_content;
    if (!with_magic.empty()) {
        if (const auto head = read_file_head(target.path)) {
            for (const auto& candidate : with_magic)
                if (candidate->description().recognises(type, role, *head)) by_content.push_back(candidate);
        }
    }
    const auto by_merit = [](const auto& a, const auto& b) { return a->description().merit > b->description().merit; };
    std::stable_sort(by_content.begin(), by_content.end(), by_merit);
    std::stable_sort(by_name.begin(), by_name.end(), by_merit);
    for (const auto& candidate : by_name)
        if (std::find(by_content.begin(), by_content.end(), candidate) == by_content.end()) by_content.push_back(candidate);
    return by_content;
}

bool registry::declares_scheme(const std::string& scheme) {
    std::lock_guard<std::mutex> lock(mutex_);
    scan_if_needed();
    return index_.declares_scheme(scheme);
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
