// The hdr module: Radiance RGBE pictures (.hdr, .pic) read as r32g32b32f
// images (hdr_reader.hpp) and written from them as run-length RGBE
// (rgbe_writer.hpp).
#include "hdr_plugin.hpp"

#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "hdr_reader.hpp"
#include "rgbe_writer.hpp"
#include "tessane/picture_file.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

ts::picture_ptr HDR_plugin::load(const boost::filesystem::path& uri) {
    const brevane::uri file = brevane::parse_uri(uri.string());
    if (!file.names_file()) return brevane::refused("reads files only");
    return read_hdr(file.path);
}

bool HDR_plugin::store(const boost::filesystem::path& path, const ts::picture_ptr& picture) {
    const brevane::uri target = brevane::parse_uri(path.string());
    if (!target.names_file()) return brevane::refuse("writes files only");
    return ts::write_picture_stream(target.path, [&](std::FILE* out) { return write_rgbe(out, picture); });
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::HDR::HDR_plugin)
