#include "brevane/registry.hpp"

#include "brevane/module_trust.hpp"
#include "brevane/regular_file.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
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
    std::string_view name;  // within the directory, in listing::names
    struct stat status {};
    bool stamped = false;
};

struct listing {
    std::string names;  // one after the other
    std::vector<listed_manifest> files;
};

listing manifest_files(const std::string& directory) {
    listing listed;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return listed;
    const std::string_view extension = manifest_extension;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // in names, which grows meanwhile
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension) {
            spans.emplace_back(listed.names.size(), name.size());
            listed.names.append(name).push_back('\0');
        }
    }
    // Sorted before the files are looked at, as views: they move cheaper than statuses.
    std::vector<std::string_view> names;
    names.reserve(spans.size());
    for (const auto& [offset, size] : spans) names.emplace_back(listed.names.data() + offset, size);
    std::sort(names.begin(), names.end());
    listed.files.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        listed_manifest& file = listed.files[i];
        file.path.reserve(directory.size() + 1 + names[i].size());
        file.path.append(directory).append(1, '/').append(names[i]);
        file.name = names[i];
        // Each name is followed by its '\0' in the buffer.
        file.stamped = ::fstatat(dirfd(dir), names[i].data(), &file.status, 0) == 0 && S_ISREG(file.status.st_mode);
    }
    closedir(dir);
    return listed;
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
std::shared_ptr<module> registry::module_for(const std::shared_ptr<const manifest>& read,
                                            known_records& known_by_file) {
    const manifest& description = *read;
    const auto same_file = known_by_file.equal_range(description.path);
    for (auto it = same_file.first; it != same_file.second; ++it) {
        const auto& known = known_[it->second];
        const manifest& seen = known->description();
        if (seen.library != description.library) continue;
        const module_state state = known->state();
        if (state == module_state::loaded || (state == module_state::found && same_manifest(seen, description)))
            return known;
    }
    auto fresh = std::make_shared<module>(read, host());
    // Keyed by the record's own path, which lives as long as the record.
    known_by_file.emplace(fresh->description().path, known_.size());
    known_.push_back(fresh);
    return fresh;
}

namespace {

manifest_reading read_manifest_file(const std::string& path) {
    manifest_reading reading;
    std::string text, error;
    if (!read_regular_file(path, manifest_size_limit, text, error)) {
        reading.error = "cannot read the manifest: " + error;
        reading.unreadable = true;
    } else {
        if (auto description = parse_manifest(text, path, error))
            reading.description = std::make_shared<const manifest>(std::move(*description));
        else
            reading.error = "bad manifest: " + error;
    }
    return reading;
}

}  // namespace

// A manifest whose file has the same identity, size and times as when it was
// last read, in this process or by the one that wrote the directory's cache,
// is taken as read then; any other is read and parsed again. The directory's
// cache is written again when it no longer holds every manifest as it is.
void registry::scan_directory(const std::string& directory, std::unordered_map<std::string, read_manifest>& earlier,
                              known_records& known_by_file) {
    std::string untrusted;
    trusted_module_directory(directory, untrusted);
    const listing listed = manifest_files(directory);
    const std::vector<listed_manifest>& files = listed.files;
    manifests_read_.reserve(manifests_read_.size() + files.size());
    modules_.reserve(modules_.size() + files.size());
    struct stat directory_status {};
    const bool cached = untrusted.empty() && !files.empty() && ::stat(directory.c_str(), &directory_status) == 0 &&
                        S_ISDIR(directory_status.st_mode);
    const manifest_cache disk = cached ? manifest_cache::open(directory, directory_status) : manifest_cache();
    manifest_cache_writer renewed;
    std::size_t as_on_disk = 0;  // manifests the cache holds as they are now
    for (const listed_manifest& file : files) {
        std::string problem = untrusted;
        if (problem.empty() && file.stamped) trusted_module_file(file.path, file.status, problem);
        if (!problem.empty()) {
            modules_.push_back(std::make_shared<module>(file.path, problem));
            continue;
        }
        const read_manifest* read = nullptr;
        if (!file.stamped) {
            // Only a file whose stamp was taken can be known again.
            read = &(manifests_read_[std::string(1, '\0') + file.path] = read_manifest{{}, read_manifest_file(file.path), false});
        } else {
            const manifest_stamp stamp = manifest_stamp::of(file.status);
            const std::string_view name = file.name;
            const auto this_scan = manifests_read_.find(file.path);
            const auto known = earlier.find(file.path);
            if (this_scan != manifests_read_.end() && this_scan->second.stamp == stamp) {
                // A directory listed twice reads its manifests once in a scan.
                read = &this_scan->second;
                as_on_disk += disk.holds(name, stamp);
            } else if (known != earlier.end() && known->second.settled && known->second.stamp == stamp) {
                read = &(manifests_read_[file.path] = std::move(known->second));
                earlier.erase(known);
                as_on_disk += disk.holds(name, stamp);
            } else {
                read_manifest fresh{stamp, {}, false};
                if (disk.find(name, stamp, file.path, fresh.reading)) {
                    fresh.settled = true;
                    ++as_on_disk;
                } else {
                    fresh.reading = read_manifest_file(file.path);
                    fresh.settled = stamp.settled();
                }
                read = &(manifests_read_[file.path] = std::move(fresh));
            }
            if (cached) renewed.add(name, stamp, read->reading);
        }
        if (read->reading.description)
            modules_.push_back(module_for(read->reading.description, known_by_file));
        else
            modules_.push_back(std::make_shared<module>(file.path, read->reading.error));
    }
    if (cached && (as_on_disk != disk.size() || renewed.size() != as_on_disk)) renewed.write(directory, directory_status);
}

void registry::scan() {
    paths_ = trusted_entries(requested_paths_locked(), nullptr);
    modules_.clear();
    std::unordered_map<std::string, read_manifest> earlier;
    earlier.swap(manifests_read_);
    // The records kept from earlier scans, by manifest and library, so that
    // each manifest finds its own in one look.
    known_records known_by_file;
    known_by_file.reserve(known_.size());
    for (std::size_t position = 0; position < known_.size(); ++position)
        known_by_file.emplace(known_[position]->description().path, position);
    for (const std::string& directory : paths_) scan_directory(directory, earlier, known_by_file);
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
