#include "brevane/find_plugin.hpp"

#include "brevane/parameters.hpp"
#include "brevane/plugin_proxy.hpp"
#include "brevane/registry.hpp"
#include "brevane/stop_request.hpp"

#include <cctype>
#include <exception>
#include <memory>
#include <vector>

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
    std::string why = "no module accepts '" + uri + "' for " + role;
    // "http://host/a.mp4" is no file, whatever its path ends with.
    if (!target.names_file() && !target.extension.empty() && !registry::instance().declares_scheme(target.scheme))
        why += " (no module takes '" + target.scheme + ":' URIs; a file of that name is written './" + uri + "')";
    return why;
}

// A URI no module may see: false, with the reason recorded.
bool fit_for_modules(const std::string& uri) {
    // Plug-ins hand the path to C interfaces, which would end it at the NUL:
    // the module chosen by the whole name would open a file named by its start.
    if (uri.find('\0') != std::string::npos) {
        std::string shown;
        for (const char c : uri) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        return refuse("'" + shown + "' holds a NUL byte, which no file name or URI can");
    }
    const brevane::uri target = parse_uri(uri);
    return target.problem.empty() || refuse("'" + uri + "': " + target.problem);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether the URI's query suits the parameters the module declares for the
// role; false with "module NAME refused 'URI': why" recorded.
bool suits_parameters(const module& candidate, const std::string& role, const std::string& uri) {
    if (check_parameters(candidate.description().parameters, lower(role), parse_uri(uri))) return true;
    record_plugin_refusal(candidate.description().name, uri);
    return false;
}

}  // namespace

found_plugin<brevmod> find_plugin(const std::string& library_type, const std::string& role, const std::string& uri) {
    clear_refusal();
    if (!fit_for_modules(uri)) return {};
    std::string first_failure;
    // A module that cannot be loaded is passed over: it is never the one a call ends on.
    for (const auto& candidate : registry::instance().candidates(library_type, role, uri)) {
        if (!candidate->load()) {
            if (first_failure.empty()) first_failure = does_not_load(*candidate);
            continue;
        }
        const std::string& name = candidate->description().name;
        if (!suits_parameters(*candidate, role, uri)) return {};
        return {plugin_proxy(candidate).create_plugin(string()), name};
    }
    set_refusal(first_failure.empty() ? why_no_candidate(library_type, role, uri) : first_failure);
    return {};
}

namespace {

// The refusals of the candidates offered a URI, said once each: the modules
// that refused it for the same reason share one clause ("modules sndfile and
// ffmpeg refused 'missing.wav': cannot open ...").
class refusals {
public:
    explicit refusals(std::string uri) : uri_(std::move(uri)) {}

    void add_text(std::string text) { entries_.push_back({{}, std::move(text)}); }
    // Takes the text record_plugin_refusal made of the module's reason.
    void add_plugin_refusal(const std::string& module_name, const std::string& text) {
        const std::string prefix = "module " + module_name + " refused '" + uri_ + "'";
        if (text.compare(0, prefix.size(), prefix) != 0) return add_text(text);
        const std::string detail = text.size() > prefix.size() + 2 ? text.substr(prefix.size() + 2) : std::string();
        for (entry& known : entries_)
            if (!known.modules.empty() && known.text == detail) return known.modules.push_back(module_name);
        entries_.push_back({{module_name}, detail});
    }

    std::string text() const {
        std::string out;
        for (const entry& each : entries_) {
            if (!out.empty()) out += "; ";
            if (each.modules.empty()) {
                out += each.text;
                continue;
            }
            out += each.modules.size() == 1 ? "module " : "modules ";
            for (std::size_t i = 0; i < each.modules.size(); ++i)
                out += (i == 0 ? "" : i + 1 == each.modules.size() ? " and " : ", ") + each.modules[i];
            out += " refused '" + uri_ + "'" + (each.text.empty() ? std::string() : ": " + each.text);
        }
        return out;
    }

private:
    struct entry {
        std::vector<std::string> modules;  // empty for a text of its own
        std::string text;
    };
    std::string uri_;
    std::vector<entry> entries_;
};

}  // namespace

bool offer_to_candidates(const std::string& library_type, const std::string& role, const std::string& uri,
                         const std::function<bool(const boost::shared_ptr<brevmod>&, const std::string&)>& attempt) {
    clear_refusal();
    if (!fit_for_modules(uri)) return false;
    const std::vector<std::shared_ptr<module>> candidates = registry::instance().candidates(library_type, role, uri);
    if (candidates.empty()) return refuse(why_no_candidate(library_type, role, uri));
    refusals said(uri);
    for (const auto& candidate : candidates) {
        // Work stopped by its caller is not offered to the next candidate.
        if (stop_requested()) return refuse(stopped_reason);
        if (!candidate->load()) {
            said.add_text(does_not_load(*candidate));
            continue;
        }
        const std::string& name = candidate->description().name;
        clear_refusal();
        if (!suits_parameters(*candidate, role, uri)) {
            said.add_plugin_refusal(name, last_refusal());
            continue;
        }
        const boost::shared_ptr<brevmod> object = plugin_proxy(candidate).create_plugin(string());
        if (!object) {
            said.add_text("module " + name + " made no plug-in" + (last_refusal().empty() ? "" : ": " + last_refusal()));
            continue;
        }
        if (attempt(object, name)) {
            clear_refusal();
            return true;
        }
        said.add_plugin_refusal(name, last_refusal());
    }
    return refuse(said.text());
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
