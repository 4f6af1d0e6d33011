#pragma once
/// @file
/// Finds and makes the plug-in object that serves a URI, or says why none can.
/// Two policies: the first candidate that loads (find_plugin, what the media
/// factories of create_input and create_store promise), and every candidate in
/// turn until one makes what was asked (make_through_candidates, for the
/// callers that open media whatever its name says). Candidates come in the
/// registry's order: by content, then by name, then merit.
/// Safe to call from several threads at once; the reason (last_refusal()) is
/// the calling thread's own.
#include "brevane/brevmod.hpp"
#include "brevane/refusal.hpp"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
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

/// Runs make(plugin, module_name) and answers what it made; an exception of
/// any type from the plug-in's code is a failure, with its text as the
/// plug-in's reason. On failure last_refusal() is "module NAME refused 'URI':
/// <reason>"; on success it is empty.
template <typename Plugin, typename Make>
auto make_with(Plugin& plugin, const std::string& module_name, const std::string& uri, Make& make)
    -> decltype(make(plugin, std::string())) {
    clear_refusal();
    decltype(make(plugin, module_name)) made;
    try {
        made = make(plugin, module_name);
    } catch (...) {
        set_refusal("it threw: " + current_exception_text());
        made = {};
    }
    if (made)
        clear_refusal();
    else
        record_plugin_refusal(module_name, uri);
    return made;
}

/// What the media factories do: finds the first plug-in for the URI and
/// answers make(plugin, module_name) (see make_with). When nothing is found,
/// or what make answers converts to false, last_refusal() says why.
template <typename Plugin, typename Make>
auto make_through_plugin(const std::string& library_type, const std::string& role, const std::string& uri,
                         Make make) -> decltype(make(std::declval<Plugin&>(), std::string())) {
    const found_plugin<Plugin> found = find_plugin<Plugin>(library_type, role, uri);
    if (!found.object) return {};
    return make_with(*found.object, found.module_name, uri, make);
}

/// Offers the URI to each candidate in order: attempt(object, module_name) for
/// each plug-in object made, until one answers true. False when none did,
/// with every refusal in last_refusal(), joined by "; " ("module sndfile
/// refused 'x.ogv': ...; module ffmpeg refused 'x.ogv': ..."), or why there
/// was no candidate at all.
bool offer_to_candidates(const std::string& library_type, const std::string& role, const std::string& uri,
                         const std::function<bool(const boost::shared_ptr<brevmod>&, const std::string&)>& attempt);

/// Every candidate in turn until make(plugin, module_name) answers something
/// that converts to true; empty when none did, with each one's reason.
template <typename Plugin, typename Make>
auto make_through_candidates(const std::string& library_type, const std::string& role, const std::string& uri,
                             Make make) -> decltype(make(std::declval<Plugin&>(), std::string())) {
    decltype(make(std::declval<Plugin&>(), std::string())) made{};
    offer_to_candidates(library_type, role, uri, [&](const boost::shared_ptr<brevmod>& object, const std::string& name) {
        const boost::shared_ptr<Plugin> typed = boost::dynamic_pointer_cast<Plugin>(object);
        if (!typed) {
            set_refusal("module " + name + " made no " + library_type + " plug-in");
            return false;
        }
        made = make_with(*typed, name, uri, make);
        return static_cast<bool>(made);
    });
    return made;
}

}  // namespace brevane
}  // namespace vesk
