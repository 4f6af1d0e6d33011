#pragma once
/// @file
/// The modules of a scan, indexed by what their manifests accept: URI schemes,
/// file extensions (by the last ".ext" of a pattern) and "*". A query looks up
/// the URI's scheme and extension, as parse_uri folded them once, and checks
/// only the modules found there, instead of matching every manifest's patterns
/// against the URI. The answer is the one manifest::serves gives each module.
#include "brevane/module.hpp"
#include "brevane/uri.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {
namespace brevane {

class module_index {
public:
    /// Indexes the modules in this order, which the answers keep.
    void build(const std::vector<std::shared_ptr<module>>& modules);

    /// Positions (in the built order) of the modules of the type and role whose
    /// patterns accept the URI, ascending.
    std::vector<std::size_t> serving(const std::string& type, const std::string& role, const uri& target) const;

    /// Whether some module's patterns name the scheme ("http" for "http:").
    bool declares_scheme(const std::string& scheme) const { return by_scheme_.count(std::string_view(scheme)) != 0; }
    /// Positions of the modules that have signatures of their formats' bytes.
    const std::vector<std::size_t>& with_magic() const { return with_magic_; }

private:
    /// Which of a manifest's lists a pattern came from, as roles take them.
    enum class list { accepts, reads, writes };
    struct route {
        std::size_t position;
        list from;
        const std::string* pattern;  // checked in full where the key is only its tail
    };

    void add(std::size_t position, list from, const std::string& pattern);

    std::vector<const manifest*> manifests_;
    // Keyed by views of the manifests' own patterns, which outlive the index
    // (it is built again whenever the modules change).
    std::unordered_map<std::string_view, std::vector<route>> by_scheme_;
    std::unordered_map<std::string_view, std::vector<route>> by_extension_;
    std::vector<route> any_;
    std::vector<std::size_t> with_magic_;
};

}  // namespace brevane
}  // namespace vesk
