#pragma once
/// @file
/// Finds and makes the plug-in object that serves a URI, or says why none can.
/// The one policy every factory uses: the best candidate by merit that loads.
/// Safe to call from several threads at once; the reason (last_refusal()) is
/// the calling thread's own.
#include "brevane/brevmod.hpp"
#include "brevane/refusal.hpp"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <utility>

namespace vesk {
namespace brevane {

template <typename Plugin>
struct found_plugin {
    boost::shared_ptr<Plugin> object;  // empty when none was made
    std::string module_name;           // of the module that made it
};

/// The plug-in object of the first module of the library type and role that
/// accepts the URI. When there is none, it is empty and last_refusal() says
/// why: "no module accepts 'x.mp2' for output", or "module hdr does not load:
/// <path>: <loader text>".
found_plugin<brevmod> find_plugin(const std::string& library_type, const std::string& role, const std::string& uri);

/// The same, cast to the plug-in class the library type promises.
template <typename Plugin>
found_plugin<Plugin> find_plugin(const std::string& library_type, const std::string& role, const std::string& uri) {
    found_plugin<brevmod> found = find_plugin(library_type, role, uri);
    found_plugin<Plugin> typed{boost::dynamic_pointer_cast<Plugin>(found.object), found.module_name};
    if (found.object && !typed.object)
        set_refusal("module " + found.module_name + " made no " + library_type + " plug-in");
    return typed;
}

/// Puts "module NAME refused 'URI'" in front of the reason the plug-in recorded, if any.
void record_plugin_refusal(const std::string& module_name, const std::string& uri);

/// Inside a catch: what() of the std::exception being handled, or a text
/// saying it is of another type.
std::string current_exception_text();

/// What every factory does: finds the plug-in for the URI and answers
/// make(plugin, module_name). When nothing is found, or what make answers
/// converts to false, last_refusal() says why (see record_plugin_refusal);
/// a success leaves it empty. An exception of any type from the plug-in's
/// code is such a failure too, with its text as the plug-in's reason.
template <typename Plugin, typename Make>
auto make_through_plugin(const std::string& library_type, const std::string& role, const std::string& uri,
                         Make make) -> decltype(make(std::declval<Plugin&>(), std::string())) {
    const found_plugin<Plugin> found = find_plugin<Plugin>(library_type, role, uri);
    if (!found.object) return {};
    clear_refusal();
    decltype(make(*found.object, found.module_name)) made;
    try {
        made = make(*found.object, found.module_name);
    } catch (...) {
        set_refusal("it threw: " + current_exception_text());
        made = {};
    }
    if (made)
        clear_refusal();
    else
        record_plugin_refusal(found.module_name, uri);
    return made;
}

}  // namespace brevane
}  // namespace vesk
