// Falloff volume: synthesises a cubic l8 volume of light falling off with the
// squared distance from its corner voxel. No file is read; the first token of
// the file name gives the edge length ("64.falloff" is a 64-cube).
#include "brevane/module_entry.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/tessane_plugin.hpp"

#include <boost/tokenizer.hpp>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

using ts::picture;
using ts::picture_ptr;

namespace {

void destroy_volume(picture* volume) { delete volume; }

// N from the first token of the leaf; 1 when there is none.
int volume_size_from_name(const boost::filesystem::path& path) {
    const std::string leaf = path.filename().string();
    const boost::tokenizer<boost::char_separator<char>> tokens(leaf, boost::char_separator<char>());
    if (tokens.begin() == tokens.end()) return 1;
    const long value = std::strtol(tokens.begin()->c_str(), nullptr, 10);
    // strtol saturates at LONG_MAX, which is wider than int here.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Voxel value by squared distance, for every d2 below n * n.
std::vector<unsigned char> falloff_table(int n) {
    const float r2 = static_cast<float>(n * n);
    std::vector<unsigned char> table(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::size_t d2 = 0; d2 < table.size(); ++d2) {
        const double t = (static_cast<double>(r2) - static_cast<double>(d2)) / static_cast<double>(r2);
        const double v = t * t * 255.0;
        table[d2] = static_cast<unsigned char>(v);
    }
    return table;
}

// Writes the n voxels of one row whose y² + z² is yz2.
void fill_row(unsigned char* row, int n, std::int64_t yz2, const std::vector<unsigned char>& table) {
    const std::int64_t r2 = std::int64_t{n} * n;
    int x = 0;
    for (std::int64_t d2 = yz2; x < n && d2 < r2; d2 += 2 * x + 1, ++x) row[x] = table[static_cast<std::size_t>(d2)];
    if (x < n) std::memset(row + x, 0, static_cast<std::size_t>(n - x));
}

// One pass in memory order. A row depends on y² + z² alone, so row (y, z) of
// a slice past y is the row (z, y) already written in slice y.
void fill_falloff_volume(picture& volume, int n) {
    const std::vector<unsigned char> table = falloff_table(n);
    const std::size_t pitch = static_cast<std::size_t>(volume.pitch());
    const std::size_t slice = pitch * static_cast<std::size_t>(n);
    unsigned char* const base = volume.data();
    for (int z = 0; z < n; ++z) {
        const std::int64_t z2 = std::int64_t{z} * z;
        for (int y = 0; y < n; ++y) {
            unsigned char* row = base + static_cast<std::size_t>(z) * slice + static_cast<std::size_t>(y) * pitch;
            if (y < z)
                std::memcpy(row, base + static_cast<std::size_t>(y) * slice + static_cast<std::size_t>(z) * pitch,
                            static_cast<std::size_t>(n));
            else
                fill_row(row, n, z2 + std::int64_t{y} * y, table);
        }
    }
}

}  // namespace

struct lightmap3D_plugin : ts::tessane_plugin {
    lightmap3D_plugin() = default;
    lightmap3D_plugin(const lightmap3D_plugin& other) : ts::tessane_plugin(other) {}
    lightmap3D_plugin& operator=(const lightmap3D_plugin&) { return *this; }

    picture_ptr load(const boost::filesystem::path& path) override {
        const int n = volume_size_from_name(path);
        const std::int64_t needed = ts::checked_level_bytes(1, n, n, n);
        if (needed < 0) return {};
        picture_ptr volume = ts::make_picture<ts::l8>(n, n, n, &destroy_volume);
        if (n > 0) {
            if (volume->size() < needed) return {};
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
