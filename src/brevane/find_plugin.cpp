#include "brevane/find_plugin.hpp"

#include "brevane/plugin_proxy.hpp"
#include "brevane/registry.hpp"

#include <exception>

namespace vesk {
namespace brevane {
namespace {

std::string does_not_load(const module& broken) {
    return "module " + broken.description().name + " does not load: " + broken.reason();
}

// Why nothing serves the URI: a module that would have but cannot be used, if any.
std::string why_no_candidate(const std::string& library_type, const std::string& role, const std::string& uri) {
    const brevane::uri target = parse_uri(uri);
    for (const auto& known : registry::instance().modules()) {
        if (known->state() == module_state::unusable && known->description().serves(library_type, role, target))
            return does_not_load(*known);
    }
    return "no module accepts '" + uri + "' for " + role;
}

}  // namespace

found_plugin<brevmod> find_plugin(const std::string& library_type, const std::string& role, const std::string& uri) {
    clear_refusal();
    // Plug-ins hand the path to C interfaces, which would end it at the NUL:
    // the module chosen by the whole name would open a file named by its start.
    if (uri.find('\0') != std::string::npos) {
        std::string shown;
        for (const char c : uri) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        set_refusal("'" + shown + "' holds a NUL byte, which no file name or URI can");
        return {};
    }
    std::string first_failure;
    // A module that cannot be loaded is passed over: it is never the one a call ends on.
    for (const auto& candidate : registry::instance().candidates(library_type, role, uri)) {
        if (!candidate->load()) {
            if (first_failure.empty()) first_failure = does_not_load(*candidate);
            continue;
        }
        const std::string& name = candidate->description().name;
        return {plugin_proxy(candidate).create_plugin(string()), name};
    }
    set_refusal(first_failure.empty() ? why_no_candidate(library_type, role, uri) : first_failure);
    return {};
}

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

void record_plugin_refusal(const std::string& module_name, const std::string& uri) {
    const std::string detail = last_refusal();
    set_refusal("module " + module_name + " refused '" + uri + "'" + (detail.empty() ? std::string() : ": " + detail));
}

}  // namespace brevane
}  // namespace vesk
