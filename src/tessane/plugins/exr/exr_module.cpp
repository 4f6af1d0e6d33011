// The exr module: OpenEXR files read into r32g32b32f pictures (alpha dropped;
// with ?pixel=native r32g32b32a32f with it) and written from them as half or
// float, zip, piz or uncompressed.
#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "exr_reader.hpp"
#include "exr_writer.hpp"
#include "tessane/pixel_request.hpp"
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {

struct EXR_plugin : ts::tessane_plugin {
    ts::picture_ptr load(const boost::filesystem::path& path) override {
        const brevane::uri source = brevane::parse_uri(path.string());
        if (!source.names_file()) {
            brevane::set_refusal("reads files only");
            return {};
        }
        // ?pixel=native: alpha too, premultiplied; ?alpha=straight divides it out.
        bool native = false;
        const auto pixel = source.parameter("pixel");
        if (!ts::pixel_request(pixel ? &*pixel : nullptr, native)) return {};
        const auto alpha = source.parameter("alpha");
        if (alpha && *alpha != "straight" && *alpha != "premultiplied") {
            brevane::set_refusal("alpha must be straight or premultiplied, not '" + *alpha + "'");
            return {};
        }
        return read_exr(source.path, native, alpha && *alpha == "straight");
    }

    // ?type=half|float (float by default), ?compression=zip|piz|none (zip).
    bool store(const boost::filesystem::path& path, const ts::picture_ptr& picture) override {
        const brevane::uri target = brevane::parse_uri(path.string());
        if (!target.names_file()) return brevane::refuse("writes files only");
        exr_options options;
        if (!parse_exr_options(target.parameter("type").value_or(""), target.parameter("compression").value_or(""),
                               options))
            return false;
        return write_exr(target.path, picture, options);
    }
};

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::EXR::EXR_plugin)
