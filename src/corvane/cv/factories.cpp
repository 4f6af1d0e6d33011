#include "corvane/cv/factories.hpp"

#include "brevane/find_plugin.hpp"
#include "corvane/cv/corvane_plugin.hpp"

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Makes the object through the plug-in; when it answers empty, the plug-in's
// own reason (if it gave one) follows the module's name.
template <typename Make>
auto make_through(const brevane::wstring& uri, const char* role, Make make) -> decltype(make(nullptr, "")) {
    const std::string narrow = brevane::to_string(uri);
    const auto found = brevane::find_plugin<corvane_plugin>("corvane", role, narrow);
    if (!found.object) return {};
    brevane::clear_refusal();
    auto made = make(found.object.get(), found.module_name);
    if (made) {
        brevane::clear_refusal();
    } else {
        const std::string detail = brevane::last_refusal();
        brevane::set_refusal("module " + found.module_name + " refused '" + narrow + "'" +
                             (detail.empty() ? std::string() : ": " + detail));
    }
    return made;
}

}  // namespace

input_ptr create_input(const brevane::wstring& uri) {
    return make_through(uri, "input", [&](corvane_plugin* plugin, const std::string& module) {
        input_ptr input = plugin ? plugin->input(uri) : input_ptr();
        if (input) input->set_module_name(module);
        return input;
    });
}

input_ptr create_input(const brevane::string& uri) { return create_input(brevane::to_wstring(uri)); }

store_ptr create_store(const brevane::wstring& uri, frame_ptr sample) {
    return make_through(uri, "output", [&](corvane_plugin* plugin, const std::string&) {
        return plugin ? plugin->store(uri, sample) : store_ptr();
    });
}

store_ptr create_store(const brevane::string& uri, frame_ptr sample) {
    return create_store(brevane::to_wstring(uri), sample);
}

std::string last_error() { return brevane::last_refusal(); }

}  // namespace cv

bool init() { return true; }
bool uninit() { return true; }

}  // namespace corvane
}  // namespace vesk
