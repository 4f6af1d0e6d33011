#include "falloff_volume.hpp"

#include "falloff_rows_avx2.hpp"
#include "falloff_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {
namespace {

// A voxel whose single-precision value needs the exact one instead.
struct correction {
    std::int64_t yz2;
    int x;
    unsigned char value;
    bool operator<(const correction& other) const { return yz2 < other.yz2; }
};

// Voxels of a row whose y^2 + z^2 is yz2 that lie inside the radius.
int voxels_inside(int n, std::int64_t yz2) {
    const std::int64_t room = std::int64_t{n} * n - yz2;  // x^2 must stay below it
    if (room <= 0) return 0;
    auto x = static_cast<std::int64_t>(std::sqrt(static_cast<double>(room - 1)));
    while (x * x > room - 1) --x;
    while ((x + 1) * (x + 1) <= room - 1) ++x;
    return static_cast<int>(std::min<std::int64_t>(n, x + 1));
}

// Rows by table lookup, for processors without AVX2.
void lookup_row(unsigned char* row, int n, std::int64_t yz2, const unsigned char* table) {
    const int inside = voxels_inside(n, yz2);
    const unsigned char* const shifted = table + yz2;
    for (int x = 0; x < inside; ++x) row[x] = shifted[static_cast<std::size_t>(x) * static_cast<std::size_t>(x)];
    std::memset(row + inside, 0, static_cast<std::size_t>(n - inside));
}

// Every (y^2 + z^2, x) whose voxel the single-precision rows get wrong, sorted.
std::vector<correction> corrections_for(int n, float scale) {
    const std::int64_t r2 = std::int64_t{n} * n;
    std::vector<std::int64_t> wrong(64);
    int found = avx2_find_mismatches(r2, scale, wrong.data(), static_cast<int>(wrong.size()));
    if (found > static_cast<int>(wrong.size())) {
        wrong.resize(static_cast<std::size_t>(found));
        found = avx2_find_mismatches(r2, scale, wrong.data(), found);
    }
    std::vector<correction> out;
    for (int i = 0; i < found; ++i) {
        const std::int64_t d2 = wrong[static_cast<std::size_t>(i)];
        const unsigned char value = falloff_value(falloff_radius2(n), d2);
        for (std::int64_t x = 0; x < n && x * x <= d2; ++x) out.push_back({d2 - x * x, static_cast<int>(x), value});
    }
    std::sort(out.begin(), out.end());
    return out;
}

void apply_corrections(unsigned char* row, std::int64_t yz2, const std::vector<correction>& corrections) {
    const auto range = std::equal_range(corrections.begin(), corrections.end(), correction{yz2, 0, 0});
    for (auto it = range.first; it != range.second; ++it) row[it->x] = it->value;
}

}  // namespace

// A row depends on y^2 + z^2 alone, so row (y, z) of a slice past y is the row
// (z, y) already written in slice y; only rows with y >= z are computed.
void write_falloff_volume(unsigned char* base, int n, std::size_t pitch) {
    const std::size_t slice = pitch * static_cast<std::size_t>(n);
    const bool vector_rows = avx2_rows_available();
    std::vector<unsigned char> table;
    std::vector<float> squares;
    std::vector<correction> corrections;
    float scale = 0;
    if (vector_rows) {
        scale = avx2_row_scale(n);
        squares.resize(static_cast<std::size_t>(n + 31) / 32 * 32);
        avx2_row_squares(squares.data(), static_cast<int>(squares.size()));
        corrections = corrections_for(n, scale);
    } else {
        table = falloff_table(n);
    }
    for (int z = 0; z < n; ++z) {
        const std::int64_t z2 = std::int64_t{z} * z;
        unsigned char* const slice_start = base + static_cast<std::size_t>(z) * slice;
        // Rows from rows_inside on lie wholly past the radius: with rows back
        // to back they are one run of zeros, which memset writes fastest.
        const int rows = pitch == static_cast<std::size_t>(n) ? voxels_inside(n, z2) : n;
        std::memset(slice_start + static_cast<std::size_t>(rows) * pitch, 0, static_cast<std::size_t>(n - rows) * pitch);
        if (vector_rows) {
            avx2_write_slice(base, n, pitch, z, rows, squares.data(), scale);
            // Rows before z were copied from rows already corrected.
            if (!corrections.empty())
                for (int y = z; y < rows; ++y)
                    apply_corrections(slice_start + static_cast<std::size_t>(y) * pitch, z2 + std::int64_t{y} * y,
                                      corrections);
            continue;
        }
        for (int y = 0; y < rows; ++y) {
            unsigned char* row = slice_start + static_cast<std::size_t>(y) * pitch;
            if (y < z)
                std::memcpy(row, base + static_cast<std::size_t>(y) * slice + static_cast<std::size_t>(z) * pitch,
                            static_cast<std::size_t>(n));
            else
                lookup_row(row, n, z2 + std::int64_t{y} * y, table.data());
        }
    }
}

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
