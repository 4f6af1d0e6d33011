#pragma once
// The plug-in object a module makes, reached as callers reach it: through the
// registry's search path and the module's manifest.
#include <brevane/discover_query.hpp>
#include <brevane/find_plugin.hpp>
#include <brevane/manifest.hpp>

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace test_support {

// The plug-in of the first module of the library type and role that accepts the URI.
template <typename Plugin>
boost::shared_ptr<Plugin> first_plugin(const std::string& library_type, const std::string& role,
                                       const std::string& uri) {
    return vesk::brevane::find_plugin<Plugin>(library_type, role, uri).object;
}

// The plug-in of the named module, for names its manifest does not route to it:
// uri is any that the module accepts.
template <typename Plugin>
boost::shared_ptr<Plugin> plugin_of_module(const std::string& module, const std::string& library_type,
                                           const std::string& role, const std::string& uri) {
    vesk::brevane::discover_query query;
    query(vesk::brevane::to_wstring(library_type), vesk::brevane::to_wstring(role), vesk::brevane::to_wstring(uri));
    for (const auto& proxy : query)
        if (proxy.description().name == module)
            return boost::dynamic_pointer_cast<Plugin>(proxy.create_plugin(vesk::brevane::string()));
    return {};
}

}  // namespace test_support
