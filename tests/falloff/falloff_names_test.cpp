/*
 * Checks which edge length the falloff plug-in reads from a path, and what it answers when it
 * cannot comply. No test creates the file it loads: the leaf's text alone decides the volume.
 * Names with other endings go straight to the object from falloff::plugin(), while ts::load picks
 * the plug-in by the .falloff ending. The refusal tests also check that pool memory and the disk
 * are left as they were.
 */
#include "falloff_plugin.hpp"

#include <brevane/pool.hpp>

#include "scratch_directory.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ts = vesk::tessane::ts;
namespace fs = boost::filesystem;

TEST(FalloffNames, EdgeLengthComesFromTheFirstTokenOfTheLeaf) {
    struct name_case {
        std::string path;
        int n;
    };
    // An edge of 0 means the first token does not start with a digit, and 1 means there is no
    // token at all. Digits count up to the first other character, so 64x gives 64 but vol64 gives
    // 0.
    const std::vector<name_case> table = {
        {"64.dat", 64},
        {"16", 16},
        {"64x.dat", 64},
        {"vol64.dat", 0},
        {"_64.dat", 0},  // the underscore is a token of its own
        {"  8.dat", 8},
        {"\t\n\v\f\r5.dat", 5},
        {"", 1},
        {"   ", 1},
        {"-5.dat", 0},  // signs are punctuation
        {"+5.dat", 0},
        {".5", 0},
        {"7 8.dat", 7},
        {"007.dat", 7},
        {"9\xC3\xA9.dat", 9},
        {"\xC3\xA9" "9.dat", 0},  // bytes past 127 are neither blank nor punctuation
        {"/some/dir/12.dat", 12},  // only the leaf counts
        {"/dir/99/3.x", 3},
        {"dir 40/vol.dat", 0},
    };
    const auto plugin = falloff::plugin();
    ASSERT_TRUE(plugin);
    for (const name_case& row : table) {
        SCOPED_TRACE("'" + row.path + "'");
        const ts::picture_ptr volume = plugin->load(row.path);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->format->pixel_format, L"l8");
        EXPECT_EQ(volume->width(), row.n);
        EXPECT_EQ(volume->height(), row.n);
        // An empty volume still has a depth of 1, though its width and height are 0.
        EXPECT_EQ(volume->format->depth, row.n == 0 ? 1 : row.n);
        if (row.n == 0) {
            EXPECT_EQ(volume->size(), 0);
            EXPECT_EQ(volume->data(), nullptr);
        } else {
            EXPECT_EQ(volume->data()[0], 255);
        }
    }
}

TEST(FalloffNames, TheManifestRoutesFalloffNamesIgnoringCase) {
    for (const char* path : {"6.falloff", "/tmp/none/6.FALLOFF", "6 cubed.Falloff"}) {
        SCOPED_TRACE(path);
        const ts::picture_ptr volume = ts::load(path);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->width(), 6);
    }
}

TEST(FalloffNames, VolumesThatCannotBeHeldAnswerNull) {
    using vesk::brevane::pool;
    const std::int64_t start = pool::outstanding_bytes();
    const auto plugin = falloff::plugin();
    ASSERT_TRUE(plugin);
    // 1290 rows padded to 1292 bytes make 2150017200 bytes, past 32 bits.
    for (const char* path : {"2147483647.dat", "2147483648.dat", "99999999999999999999.dat", "1290.dat", "70000"}) {
        SCOPED_TRACE(path);
        // 70000 overflows 32 bits at n * n already (4900000000), and the twenty-digit name does
        // not fit even 64 bits.
        EXPECT_FALSE(plugin->load(path));
        EXPECT_EQ(pool::outstanding_bytes(), start);
    }
    EXPECT_FALSE(ts::load("2147483647.falloff"));
}

TEST(FalloffNames, StoreRefusesAndWritesNothing) {
    const test_support::scratch_directory scratch;
    const fs::path target = scratch / "4.falloff";
    const auto plugin = falloff::plugin();
    ASSERT_TRUE(plugin);
    const ts::picture_ptr volume = plugin->load("4.dat");
    ASSERT_TRUE(volume);
    // Copied first, so that a refused store which altered its source would show.
    const std::vector<unsigned char> before(volume->data(), volume->data() + volume->size());
    EXPECT_FALSE(plugin->store(target, volume));
    EXPECT_FALSE(plugin->store(target, ts::picture_ptr()));
    EXPECT_FALSE(ts::store(target, volume));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(std::vector<unsigned char>(volume->data(), volume->data() + volume->size()), before);
}
