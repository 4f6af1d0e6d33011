/*
 * Checks the voxels of falloff volumes against hand-worked values, the plain formula and each
 * other. load_volume turns an edge length into a name such as 5.falloff and goes through the
 * registry; voxel() then reads by pitch, which steps over the padding. Two tests lean on shared
 * state: one hands marked blocks back to the pool so that the next volume lands in one, the other
 * changes the thread count and puts it back to 1.
 */
#include "falloff_plugin.hpp"

#include <brevane/pool.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace ts = vesk::tessane::ts;
using falloff::voxel;

namespace {

ts::picture_ptr load_volume(int n) { return ts::load(std::to_string(n) + ".falloff"); }

// Every voxel of an n-cube, looked up by its squared distance; d2 not in the
// table must be 0.
void expect_by_distance(int n, const std::map<int, int>& values) {
    const ts::picture_ptr volume = load_volume(n);
    ASSERT_TRUE(volume);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int d2 = x * x + y * y + z * z;
                const auto known = values.find(d2);
                // A distance missing from the table must lie outside the radius. 7 needs no entry
                // for N = 4, since no three squares add up to it.
                const int expected = known != values.end() ? known->second : 0;
                EXPECT_EQ(voxel(*volume, x, y, z), expected) << "N " << n << " voxel " << x << "," << y << "," << z;
            }
}

}  // namespace

TEST(FalloffValues, WorkedValuesBySquaredDistance) {
    expect_by_distance(1, {{0, 255}});
    // For N = 2 and d2 = 1, t is 3/4 and 255 * 9/16 is 143.4, cut to 143; d2 = 3 gives 15.9, cut
    // to 15, so rounding to nearest would fail here.
    expect_by_distance(2, {{0, 255}, {1, 143}, {2, 63}, {3, 15}});
    expect_by_distance(3, {{0, 255}, {1, 201}, {2, 154}, {3, 113}, {4, 78}, {5, 50}, {6, 28}, {8, 3}, {9, 0}, {12, 0}});
    expect_by_distance(4, {{0, 255}, {1, 224}, {2, 195}, {3, 168}, {4, 143}, {5, 120}, {6, 99}, {8, 63}, {9, 48},
                           {10, 35}, {11, 24}, {12, 15}, {13, 8}, {14, 3}});
}

TEST(FalloffValues, FirstTwoSlicesOfTheFourCube) {
    const ts::picture_ptr volume = load_volume(4);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->pitch(), 4);  // rows and slices back to back
    // Each four numbers are one row along x. Row y = 0 of slice 0 has d2 = 0, 1, 4, 9; going to z
    // = 1 adds 1 to each, which is why slice 1 starts with slice 0's second row.
    const std::vector<unsigned char> expected = {
        255, 224, 143, 48, 224, 195, 120, 35, 143, 120, 63, 8, 48, 35, 8, 0,  // z = 0
        224, 195, 120, 35, 195, 168, 99, 24, 120, 99, 48, 3, 35, 24, 3, 0,    // z = 1
    };
    EXPECT_EQ(std::vector<unsigned char>(volume->data(), volume->data() + 32), expected);
}

TEST(FalloffValues, StrictComparisonAtTheRadius) {
    // Squaring loses the sign, so voxels past the radius need the comparison: at (2, 2, 2) d2 is
    // 12, t is -1/3, and 255 * t * t would give 28.
    const ts::picture_ptr volume = load_volume(3);
    ASSERT_TRUE(volume);
    EXPECT_EQ(voxel(*volume, 2, 2, 1), 0);  // d2 = 9 = N^2
    EXPECT_EQ(voxel(*volume, 2, 2, 0), 3);  // d2 = 8
}

TEST(FalloffValues, FivePitchIsEightAndPaddingIsLeftAlone) {
    const ts::picture_ptr volume = load_volume(5);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->pitch(), 8);
    EXPECT_EQ(volume->size(), 8 * 5 * 5);
    EXPECT_EQ(volume->data()[0], 255);
    EXPECT_EQ(volume->data()[1], 235);   // (1, 0, 0)
    EXPECT_EQ(volume->data()[8], 235);   // (0, 1, 0)
    // A slice is 5 rows of 8 bytes, so z = 1 starts at byte 40 and its row y = 1 at byte 48.
    EXPECT_EQ(volume->data()[40], 235);  // (0, 0, 1)
    EXPECT_EQ(volume->data()[48], 215);  // (0, 1, 1): d2 = 2

    // Pool memory is not cleared: give back blocks of the volume's size filled
    // with a marker, and the bytes past each row's voxels must keep it.
    using vesk::brevane::pool;
    const int n = 41, pitch = 44, size = pitch * n * n;  // large enough for the pool to keep
    std::vector<unsigned char*> marked;
    for (int i = 0; i < 2; ++i) {
        // Both blocks are held before either is freed, so they are two different ones.
        marked.push_back(pool::realloc(nullptr, size));
        ASSERT_NE(marked.back(), nullptr);
        std::memset(marked.back(), 0xA5, size);
    }
    for (unsigned char* block : marked) pool::free(block);

    const ts::picture_ptr padded = falloff::plugin()->load("41.dat");
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->pitch(), pitch);
    ASSERT_TRUE(padded->data() == marked[0] || padded->data() == marked[1])
        << "the volume did not get a marked block, so unwritten bytes cannot be seen";
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y) {
            const unsigned char* row = padded->data() + (z * n + y) * pitch;
            for (int x = n; x < pitch; ++x) ASSERT_EQ(row[x], 0xA5) << "row " << y << " slice " << z;
            // A row that was skipped altogether would keep its padding too, so its first voxel is
            // checked as well.
            EXPECT_EQ(row[0], falloff::expected_voxel(n, 0, y, z));
        }
}

TEST(FalloffValues, BytesMatchThePlainFormulaForManyEdgeLengths) {
    using vesk::brevane::pool;
    const std::int64_t start = pool::outstanding_bytes();
    std::vector<int> sizes;
    for (int n = 1; n <= 70; ++n) sizes.push_back(n);
    for (int n : {127, 128, 129, 255, 256, 301}) sizes.push_back(n);

    for (int n : sizes) {
        SCOPED_TRACE("N " + std::to_string(n));
        const ts::picture_ptr volume = load_volume(n);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->format->pixel_format, L"l8");
        ASSERT_EQ(volume->width(), n);
        ASSERT_EQ(volume->height(), n);
        EXPECT_EQ(volume->format->depth, n);
        EXPECT_EQ(volume->format->levels, 1);
        EXPECT_FALSE(volume->format->cubemap);
        EXPECT_EQ(volume->format->volume, n > 1);
        ASSERT_EQ(volume->pitch(), (n + 3) / 4 * 4);
        ASSERT_GE(volume->size(), std::int64_t{n} * n * volume->pitch());

        EXPECT_EQ(voxel(*volume, 0, 0, 0), 255);
        // The far corner has d2 = 3(n - 1)^2: 0 for n = 1, 3 for n = 2, and from n = 3 on (12
        // against 9) it lies outside.
        EXPECT_EQ(voxel(*volume, n - 1, n - 1, n - 1), n == 1 ? 255 : n == 2 ? 15 : 0);
        int wrong = 0;
        // Stops after the slice in which the fifth mismatch turns up, so a broken volume is not
        // scanned to its end.
        for (int z = 0; z < n && wrong < 5; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const unsigned char expected = falloff::expected_voxel(n, x, y, z);
                    if (voxel(*volume, x, y, z) != expected && ++wrong <= 5)
                        ADD_FAILURE() << "voxel " << x << "," << y << "," << z << " is "
                                      << int(voxel(*volume, x, y, z)) << ", expected " << int(expected);
                }
    }
    EXPECT_EQ(pool::outstanding_bytes(), start);
}

// On several threads every slice computes all its rows instead of mirroring
// earlier slices; the bytes must not change. 257 leaves padding in each row.
TEST(FalloffValues, ThreadCountsGiveTheSameBytes) {
    for (int n : {256, 257}) {
        std::vector<std::vector<unsigned char>> results;
        for (int threads : {1, 2, 8}) {
            ts::set_threads(threads);
            const ts::picture_ptr volume = load_volume(n);
            ASSERT_TRUE(volume);
            std::vector<unsigned char> bytes;
            for (int z = 0; z < n; ++z)
                for (int y = 0; y < n; ++y) {
                    const unsigned char* row = &volume->data()[(static_cast<std::size_t>(z) * n + y) * volume->pitch()];
                    // Only the n voxels are compared: padding is not written, so it holds whatever
                    // the pool block had before and may differ between loads.
                    bytes.insert(bytes.end(), row, row + n);
                }
            results.push_back(bytes);
        }
        ts::set_threads(1);
        EXPECT_TRUE(results[1] == results[0]) << "N " << n << ", 2 threads";
        EXPECT_TRUE(results[2] == results[0]) << "N " << n << ", 8 threads";
        EXPECT_EQ(results[0][0], 255);
    }
}
