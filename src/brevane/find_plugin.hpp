#pragma once
// Finds and makes the plug-in object that serves a URI, or says why none can.
// The one policy every factory uses: the best candidate by merit that loads.
#include "brevane/brevmod.hpp"
#include "brevane/refusal.hpp"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace vesk {
namespace brevane {

template <typename Plugin>
struct found_plugin {
    boost::shared_ptr<Plugin> object;  // empty when none was made
    std::string module_name;           // of the module that made it
};

// The plug-in object of the first module of the library type and role that
// accepts the URI. When there is none, it is empty and last_refusal() says
// why: "no module accepts 'x.mp2' for output", or "module hdr does not load:
// <path>: <loader text>".
found_plugin<brevmod> find_plugin(const std::string& library_type, const std::string& role, const std::string& uri);

// The same, cast to the plug-in class the library type promises.
template <typename Plugin>
found_plugin<Plugin> find_plugin(const std::string& library_type, const std::string& role, const std::string& uri) {
    found_plugin<brevmod> found = find_plugin(library_type, role, uri);
    found_plugin<Plugin> typed{boost::dynamic_pointer_cast<Plugin>(found.object), found.module_name};
    if (found.object && !typed.object)
        set_refusal("module " + found.module_name + " made no " + library_type + " plug-in");
    return typed;
}

}  // namespace brevane
}  // namespace vesk
