// The rows processors without AVX2 get (table lookups and mirrored copies),
// checked on any processor: the volume writer is built here with the AVX2
// rows declared unavailable.
#include "falloff_plugin.hpp"
#include "falloff_rows_avx2.hpp"
#include "falloff_volume.hpp"
#include "tessane/threads.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace lightmap {

bool avx2_rows_available() { return false; }
float avx2_row_scale(int) { return 0; }
void avx2_row_squares(float*, int) { ADD_FAILURE(); }
int avx2_find_mismatches(std::int64_t, float, std::int64_t*, int) { return 0; }
void avx2_write_slice(unsigned char*, int, std::size_t, int, int, int, const float*, float) { ADD_FAILURE(); }

}  // namespace lightmap
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk

// 201 is large enough that with threads every slice computes all its rows.
TEST(FalloffLookupRows, BytesMatchThePlainFormulaAndPaddingIsLeftAlone) {
    std::vector<std::pair<int, int>> cases;  // N, threads
    for (int n = 1; n <= 70; ++n) cases.push_back({n, 1});
    for (int n : {127, 129, 201}) cases.push_back({n, 1});
    cases.push_back({201, 3});
    for (const auto& [n, threads] : cases) {
        SCOPED_TRACE("N " + std::to_string(n) + ", threads " + std::to_string(threads));
        vesk::tessane::ts::set_threads(threads);
        const std::size_t pitch = static_cast<std::size_t>(n + 3) / 4 * 4;
        std::vector<unsigned char> volume(pitch * n * n, 0xA5);
        vesk::tessane::plugins::lightmap::write_falloff_volume(volume.data(), n, pitch);
        int wrong = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y) {
                const unsigned char* row = volume.data() + (static_cast<std::size_t>(z) * n + y) * pitch;
                for (int x = 0; x < n; ++x)
                    if (row[x] != falloff::expected_voxel(n, x, y, z) && ++wrong <= 5)
                        ADD_FAILURE() << "voxel " << x << "," << y << "," << z << " is " << int(row[x]);
                for (std::size_t x = n; x < pitch; ++x)
                    if (row[x] != 0xA5 && ++wrong <= 5) ADD_FAILURE() << "padding written in row " << y << "," << z;
            }
    }
    vesk::tessane::ts::set_threads(1);
}
