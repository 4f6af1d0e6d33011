// The scalar, SSE2 and AVX2 conversions of a planar scanline give the same
// bits, and those of the double-precision reference, for every exponent and
// every width remainder the vector loops leave.
#include "planar_scanline.hpp"

#include "rgbe_test_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace vesk::tessane::plugins::HDR;
using hdr_test::bits_of;
using hdr_test::reference_component;

namespace {

// Rows of 32-byte aligned floats, as the rows of large pictures are.
struct aligned_row {
    explicit aligned_row(int width) : storage(3 * static_cast<std::size_t>(width) + 8) {}
    float* data() {
        auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        return reinterpret_cast<float*>((address + 31) / 32 * 32);
    }
    std::vector<float> storage;
};

std::vector<unsigned char> random_planes(int width, std::mt19937& random) {
    std::vector<unsigned char> planes(4 * static_cast<std::size_t>(width));
    for (auto& byte : planes) byte = static_cast<unsigned char>(random());
    return planes;
}

TEST(HdrConversionPaths, EveryPathGivesTheReferenceBits) {
    const conversion_path paths[] = {conversion_path::scalar, conversion_path::sse2, conversion_path::avx2};
    std::mt19937 random(7);
    // All 256 exponents with every mantissa of the first pixels, then random
    // rows whose widths leave 0 to 7 pixels past the vector loops.
    std::vector<std::vector<unsigned char>> rows;
    std::vector<int> widths;
    for (int e = 0; e < 256; e += 1) {
        std::vector<unsigned char> planes(4 * 256);
        for (int x = 0; x < 256; ++x) {
            planes[x] = static_cast<unsigned char>(x);
            planes[256 + x] = static_cast<unsigned char>(255 - x);
            planes[512 + x] = static_cast<unsigned char>(x * 7);
            planes[768 + x] = static_cast<unsigned char>(e);
        }
        rows.push_back(planes);
        widths.push_back(256);
    }
    for (int width = 1; width <= 41; ++width) {
        rows.push_back(random_planes(width, random));
        widths.push_back(width);
    }
    int checked_paths = 0;
    for (conversion_path path : paths) {
        if (!conversion_path_available(path)) continue;
        ++checked_paths;
        for (std::size_t i = 0; i < 2 * rows.size(); ++i) {
            // Each row twice: through the cache and around it.
            const bool bypass_cache = i >= rows.size();
            const int width = widths[i % rows.size()];
            const unsigned char* planes = rows[i % rows.size()].data();
            aligned_row row(width);
            convert_planar_scanline(planes, width, row.data(), path, bypass_cache);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float expected = reference_component(planes[c * width + x], planes[3 * width + x]);
                    ASSERT_EQ(bits_of(row.data()[3 * x + c]), bits_of(expected))
                        << "path " << static_cast<int>(path) << (bypass_cache ? " bypassing the cache" : "") << " width " << width << " pixel " << x
                        << " component " << c << " exponent " << int(planes[3 * width + x]);
                }
        }
    }
    // The machines this runs on have SSE2; the AVX2 path is checked wherever
    // the processor has it, and the best path is always an available one.
    EXPECT_GE(checked_paths, 2);
    EXPECT_TRUE(conversion_path_available(best_conversion_path()));
}

}  // namespace
