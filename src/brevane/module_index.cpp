/*
 * Files the accepts, reads and writes patterns of manifests under a scheme, under a last
 * extension, or in a list tried for every usable URI. A query collects the routes its URI can
 * reach, filters them by type, role and, where the key is not enough, the full pattern, then
 * returns their positions sorted and without repeats. The tables hold pointers and views into the
 * manifests, so the modules must stay alive while the index is queried. Building rewrites those
 * tables without a lock, so callers must keep it apart from queries.
 */
#include "brevane/module_index.hpp"

#include <algorithm>
#include <cctype>

namespace vesk {
namespace brevane {
namespace {

std::string lower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void module_index::build(const std::vector<std::shared_ptr<module>>& modules) {
    manifests_.clear();
    by_scheme_.clear();
    by_extension_.clear();
    any_.clear();
    with_magic_.clear();
    manifests_.reserve(modules.size());
    by_extension_.reserve(modules.size());
    for (std::size_t position = 0; position < modules.size(); ++position) {
        const manifest& description = modules[position]->description();
        manifests_.push_back(&description);
        for (const std::string& pattern : description.accepts) add(position, list::accepts, pattern);
        for (const std::string& pattern : description.reads) add(position, list::reads, pattern);
        for (const std::string& pattern : description.writes) add(position, list::writes, pattern);
        if (!description.magic.empty()) with_magic_.push_back(position);
    }
}

// A scheme pattern ("template:") is the scheme itself. An extension pattern
// (".wav", ".tar.gz") can only match a path whose last ".ext" is its own last
// one, so it is filed under that; one with a '/' could match across
// components and is checked against every URI.
void module_index::add(std::size_t position, list from, const std::string& pattern) {
    // front and back below need at least one character. A pattern that fits none of the three
    // shapes is filed nowhere and so matches nothing.
    if (pattern.empty()) return;
    if (pattern == "*") {
        any_.push_back({position, from, nullptr});
    } else if (pattern.back() == ':') {
        by_scheme_[std::string_view(pattern).substr(0, pattern.size() - 1)].push_back({position, from, nullptr});
    } else if (pattern.front() == '.') {
        if (pattern.find('/') != std::string::npos) {
            any_.push_back({position, from, &pattern});
            return;
        }
        // ".tar.gz" is filed under ".gz" with a pointer to the full pattern, which serving must
        // still check; ".wav" is its own tail, so its pointer is null and the key alone decides.
        const std::string_view tail = std::string_view(pattern).substr(pattern.rfind('.'));
        by_extension_[tail].push_back({position, from, tail.size() == pattern.size() ? nullptr : &pattern});
    }
}

std::vector<std::size_t> module_index::serving(const std::string& type, const std::string& role,
                                               const uri& target) const {
    const std::string folded_role = lower(role);
    const bool input = folded_role == "input", output = folded_role == "output";
    std::vector<std::size_t> found;
    if (!target.problem.empty()) return found;
    const auto take = [&](const std::vector<route>& routes) {
        for (const route& r : routes) {
            // Patterns from reads count only for the input role and those from writes only for
            // output, while accepts patterns count for whatever role the module has.
            if ((r.from == list::reads && !input) || (r.from == list::writes && !output)) continue;
            const manifest& description = *manifests_[r.position];
            if (description.type != type || !description.has_role(folded_role)) continue;
            // A file "notes.gz" reaches the ".tar.gz" route through the key ".gz" and is dropped
            // here.
            if (r.pattern != nullptr && !(target.names_file() && target.path_ends_with(*r.pattern))) continue;
            found.push_back(r.position);
        }
    };
    take(any_);
    if (!target.scheme.empty()) {
        const auto scheme = by_scheme_.find(std::string_view(target.scheme));
        if (scheme != by_scheme_.end()) take(scheme->second);
    }
    if (target.names_file() && !target.extension.empty()) {
        const auto extension = by_extension_.find(std::string_view(target.extension));
        if (extension != by_extension_.end()) take(extension->second);
    }
    // A module listing ".wav" under both accepts and reads is found twice for input. unique
    // removes only neighbours, so the sort must come first; it also restores the built order.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace brevane
}  // namespace vesk
