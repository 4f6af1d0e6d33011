#include "tessane/image_io.hpp"

#include "brevane/discover_query.hpp"
#include "tessane/tessane_plugin.hpp"

#include <boost/pointer_cast.hpp>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

// The plug-in object of the first image module for the role that accepts the
// path. The framework's pointer keeps it alive while it is used.
boost::shared_ptr<tessane_plugin> first_plugin(const boost::filesystem::path& path, const wchar_t* role) {
    brevane::detail::discover_query_impl query;
    query(L"tessane", role, brevane::to_wstring(path.string()));
    if (query.size() == 0) return {};
    return boost::dynamic_pointer_cast<tessane_plugin>(query.begin()->create_plugin(""));
}

}  // namespace

picture_ptr load(const boost::filesystem::path& path) {
    const auto plugin = first_plugin(path, L"input");
    return plugin ? plugin->load(path) : picture_ptr();
}

bool store(const boost::filesystem::path& path, const picture_ptr& picture) {
    const auto plugin = first_plugin(path, L"output");
    return plugin && plugin->store(path, picture);
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
