// The pnm module: binary Netpbm files (P6 .ppm, P5 .pgm, either for .pnm)
// through the image library's own writer (Netpbm's ppm(5) and pgm(5)).
#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"
#include "tessane/picture_file.hpp"
#include "tessane/pnm_writer.hpp"
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace plugins {
namespace PNM {

struct PNM_plugin : ts::tessane_plugin {
    ts::picture_ptr load(const boost::filesystem::path&) override {
        brevane::set_refusal("the pnm module only writes; the qtpix module reads PNM files");
        return {};
    }

    bool store(const boost::filesystem::path& path, const ts::picture_ptr& picture) override {
        const brevane::uri target = brevane::parse_uri(path.string());
        if (!target.names_file()) return brevane::refuse("writes files only");
        if (!picture || !picture->format) return brevane::refuse("no picture to write");
        const ts::pnm_type type = ts::pnm_type_for(target.path, *picture);
        return ts::write_picture_stream(target.path,
                                        [&](std::FILE* out) { return ts::write_pnm(out, picture, type); });
    }
};

}  // namespace PNM
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::PNM::PNM_plugin)
