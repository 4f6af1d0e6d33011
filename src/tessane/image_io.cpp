#include "tessane/image_io.hpp"

#include "brevane/find_plugin.hpp"
#include "brevane/stop_request.hpp"
#include "tessane/stored_format.hpp"
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace ts {

picture_ptr load(const boost::filesystem::path& path) {
    picture_ptr loaded = brevane::make_through_candidates<tessane_plugin>(
        "tessane", "input", path.string(), [&](tessane_plugin& plugin, const std::string&) { return plugin.load(path); });
    // A load asked to stop may have ended with rows or slices left out.
    if (loaded && brevane::stop_requested()) return brevane::refused(brevane::stopped_reason);
    return loaded;
}

bool store(const boost::filesystem::path& path, const picture_ptr& picture) {
    return brevane::make_through_candidates<tessane_plugin>(
        "tessane", "output", path.string(),
        [&](tessane_plugin& plugin, const std::string&) { return plugin.store(path, picture); });
}

std::string last_error() { return brevane::last_refusal(); }

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
