#include "falloff_volume.hpp"

#include "falloff_rows_avx2.hpp"
#include "falloff_table.hpp"
#include "tessane/threads.hpp"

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

// Everything a slice needs, worked out once per volume.
class volume_writer {
public:
    volume_writer(unsigned char* base, int n, std::size_t pitch)
        : base_(base), n_(n), pitch_(pitch), slice_(pitch * static_cast<std::size_t>(n)), vector_rows_(avx2_rows_available()) {
        if (vector_rows_) {
            scale_ = avx2_row_scale(n);
            squares_.resize(static_cast<std::size_t>(n + 31) / 32 * 32);
            avx2_row_squares(squares_.data(), static_cast<int>(squares_.size()));
            corrections_ = corrections_for(n, scale_);
        } else {
            table_ = falloff_table(n);
        }
    }

    // Slice z. Its rows y below mirrored are copied from slice y, which must
    // be written already.
    void write_slice(int z, int mirrored) const {
        const std::int64_t z2 = std::int64_t{z} * z;
        unsigned char* const slice_start = base_ + static_cast<std::size_t>(z) * slice_;
        // Rows from rows_inside on lie wholly past the radius: with rows back
        // to back they are one run of zeros, which memset writes fastest.
        const int rows = pitch_ == static_cast<std::size_t>(n_) ? voxels_inside(n_, z2) : n_;
        std::memset(slice_start + static_cast<std::size_t>(rows) * pitch_, 0,
                    static_cast<std::size_t>(n_ - rows) * pitch_);
        if (vector_rows_) {
            avx2_write_slice(base_, n_, pitch_, z, rows, mirrored, squares_.data(), scale_);
            // Mirrored rows were copied from rows already corrected.
            if (!corrections_.empty())
                for (int y = std::min(mirrored, rows); y < rows; ++y)
                    apply_corrections(slice_start + static_cast<std::size_t>(y) * pitch_, z2 + std::int64_t{y} * y,
                                      corrections_);
            return;
        }
        for (int y = 0; y < rows; ++y) {
            unsigned char* row = slice_start + static_cast<std::size_t>(y) * pitch_;
            if (y < mirrored)
                std::memcpy(row, base_ + static_cast<std::size_t>(y) * slice_ + static_cast<std::size_t>(z) * pitch_,
                            static_cast<std::size_t>(n_));
            else
                lookup_row(row, n_, z2 + std::int64_t{y} * y, table_.data());
        }
    }

private:
    unsigned char* base_;
    int n_;
    std::size_t pitch_;
    std::size_t slice_;
    bool vector_rows_;
    std::vector<unsigned char> table_;
    std::vector<float> squares_;
    std::vector<correction> corrections_;
    float scale_ = 0;
};

// Volumes from this many voxels on are shared out when the library has threads.
constexpr std::int64_t threaded_voxels = std::int64_t{1} << 22;

}  // namespace

// A row depends on y^2 + z^2 alone, so on one thread row (y, z) of a slice
// past y is the row (z, y) already written in slice y: only rows with y >= z
// are computed. On several threads each slice computes all its rows, so that
// slices do not wait for one another.
void write_falloff_volume(unsigned char* base, int n, std::size_t pitch) {
    const volume_writer writer(base, n, pitch);
    if (ts::threads() > 1 && std::int64_t{n} * n * n >= threaded_voxels) {
        ts::parallel_for(n, [&](int z) { writer.write_slice(z, 0); });
        return;
    }
    for (int z = 0; z < n; ++z) writer.write_slice(z, z);
}

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
