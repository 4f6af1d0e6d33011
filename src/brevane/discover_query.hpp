#pragma once
// Asks the registry for the plug-ins of a library type and role that accept a URI.
#include "brevane/plugin_proxy.hpp"
#include "brevane/string.hpp"

#include <vector>

namespace vesk {
namespace brevane {
namespace detail {

class discover_query_impl {
public:
    using const_iterator = std::vector<plugin_proxy>::const_iterator;

    discover_query_impl();
    ~discover_query_impl();

    // Replaces the result with the matching plug-ins, best first; true when any matched.
    bool operator()(const wstring& library_type, const wstring& role, const wstring& uri);

    std::size_t size() const { return found_.size(); }
    const_iterator begin() const { return found_.begin(); }
    const_iterator end() const { return found_.end(); }

private:
    std::vector<plugin_proxy> found_;
};

}  // namespace detail

using discover_query = detail::discover_query_impl;

}  // namespace brevane
}  // namespace vesk
