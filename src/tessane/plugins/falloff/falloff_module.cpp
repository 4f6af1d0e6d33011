// Falloff volume: synthesises a cubic l8 volume of light falling off with the
// squared distance from its corner voxel. No file is read; the first token of
// the file name gives the edge length ("64.falloff" is a 64-cube).
#include "falloff_volume.hpp"

#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"
#include "tessane/tessane_plugin.hpp"

#include <boost/tokenizer.hpp>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

using ts::picture;
using ts::picture_ptr;

namespace {

void destroy_volume(picture* volume) { delete volume; }

using brevane::refused;

// N from the first token of the leaf; 1 when there is none.
int volume_size_from_name(const boost::filesystem::path& path) {
    const std::string leaf = path.filename().string();
    const boost::tokenizer<boost::char_separator<char>> tokens(leaf, boost::char_separator<char>());
    if (tokens.begin() == tokens.end()) return 1;
    const long value = std::strtol(tokens.begin()->c_str(), nullptr, 10);
    // strtol saturates at LONG_MAX, which is wider than int here.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Writes all N^3 voxels of the new volume.
void fill_falloff_volume(picture& volume, int n) {
    write_falloff_volume(volume.data(), n, static_cast<std::size_t>(volume.pitch()));
}

}  // namespace

struct lightmap3D_plugin : ts::tessane_plugin {
    picture_ptr load(const boost::filesystem::path& path) override {
        const int n = volume_size_from_name(path);
        const std::int64_t needed = ts::checked_level_bytes(1, n, n, n);
        if (needed < 0) {
            const std::string edge = std::to_string(n);
            return refused("the name '" + path.filename().string() + "' asks for a " + edge + "x" + edge + "x" +
                           edge + " volume, which does not fit 2 GiB");
        }
        if (!ts::picture_bytes_allowed(needed, n, n, n)) return {};
        picture_ptr volume = ts::make_picture<ts::l8>(n, n, n, &destroy_volume);
        if (n > 0) {
            if (volume->size() < needed) return refused(ts::pool_refusal(needed));
            fill_falloff_volume(*volume, n);
        }
        return volume;
    }

    bool store(const boost::filesystem::path&, const picture_ptr&) override { return false; }
};

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::lightmap::lightmap3D_plugin)
