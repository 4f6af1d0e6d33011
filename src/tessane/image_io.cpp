#include "tessane/image_io.hpp"

#include "brevane/find_plugin.hpp"
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace ts {
namespace {

// Runs the plug-in's operation; a failure gets the module's name in front of
// the plug-in's own reason.
template <typename Result, typename Operation>
Result through_plugin(const boost::filesystem::path& path, const char* role, Operation operation) {
    const std::string uri = path.string();
    const auto found = brevane::find_plugin<tessane_plugin>("tessane", role, uri);
    if (!found.object) return Result();
    brevane::clear_refusal();
    Result result = operation(*found.object);
    if (result) {
        brevane::clear_refusal();
    } else {
        const std::string detail = brevane::last_refusal();
        brevane::set_refusal("module " + found.module_name + " refused '" + uri + "'" +
                             (detail.empty() ? std::string() : ": " + detail));
    }
    return result;
}

}  // namespace

picture_ptr load(const boost::filesystem::path& path) {
    return through_plugin<picture_ptr>(path, "input", [&](tessane_plugin& plugin) { return plugin.load(path); });
}

bool store(const boost::filesystem::path& path, const picture_ptr& picture) {
    return through_plugin<bool>(path, "output", [&](tessane_plugin& plugin) { return plugin.store(path, picture); });
}

std::string last_error() { return brevane::last_refusal(); }

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
