/*
 * Checks the arithmetic that turns a format and its extents into a pitch, a line size and a buffer
 * size. Rows are padded to a multiple of four components, levels halve each extent down to 1, and
 * a cubemap multiplies the sum of the levels by six. Tables drive the cases through surfaces made
 * by format name. Sizes that can't be held in 32 bits must leave a null buffer and a size of 0,
 * while the plane record keeps the requested extents. The last test calls the checked helpers
 * directly, where -1 stands for refusal.
 */
#include "surfaces.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace ts = vesk::tessane::ts;
using surfaces::make;

namespace {

struct size_case {
    const char* format;
    int width, height, depth, levels;
    bool cubemap;
    // The size is in bytes, but the pitch and line size are in components: a 5 x 2 float picture
    // has a pitch of 16 and takes 16 * 2 * 4 = 128 bytes.
    int size, pitch, linesize;
    int stored_depth;
    bool volume;
};

// Names the failing row in the trace, using the requested values and not those the surface stores.
std::string describe(const size_case& row) {
    return std::string(row.format) + " " + std::to_string(row.width) + "x" + std::to_string(row.height) + "x" +
           std::to_string(row.depth) + " levels " + std::to_string(row.levels) + (row.cubemap ? " cubemap" : "");
}

}  // namespace

TEST(Surface, SizesPitchesAndLinesizesFollowTheFormatTable) {
    // As a worked case, l8 at 8 x 8 x 4 with four levels takes 256, then 4 x 4 x 2 = 32, then 2 x
    // 2 x 1 padded to 4 x 2 = 8, and finally a single pixel padded to 4, in all 300 bytes. With 0
    // x 5 and two levels, level 0 is empty but level 1 is 1 x 2 and takes 8.
    const std::vector<size_case> table = {
        // format       w    h    d  lv  cube   size    pitch linesize depth volume
        {"r8g8b8", 5, 2, 1, 1, false, 32, 16, 15, 1, false},
        {"r8g8b8", 512, 512, 1, 1, false, 786432, 1536, 1536, 1, false},
        {"r32g32b32f", 5, 2, 1, 1, false, 128, 16, 15, 1, false},
        {"b8g8r8a8", 3, 3, 1, 1, false, 36, 12, 12, 1, false},
        {"l8", 5, 1, 1, 1, false, 8, 8, 5, 1, false},
        {"l8", 8, 8, 1, 3, false, 64 + 16 + 8, 8, 8, 1, false},
        {"l8", 8, 8, 1, 3, true, 528, 8, 8, 1, false},
        {"l8", 8, 8, 1, 0, false, 64, 8, 8, 1, false},  // levels 0 counts as 1
        // Depth 0 is stored as 1; only a depth past 1 makes a volume.
        {"l8", 4, 4, 0, 1, false, 16, 4, 4, 1, false},
        {"l8", 4, 4, 1, 1, false, 16, 4, 4, 1, false},
        {"l8", 4, 4, 4, 1, false, 64, 4, 4, 4, true},
        {"l8", 4, 4, 4, 2, false, 64 + 4 * 2 * 2, 4, 4, 4, true},
        {"l8", 8, 8, 4, 4, false, 256 + 32 + 8 + 4, 8, 8, 4, true},
        {"r32g32b32f", 3, 3, 1, 2, false, 144 + 16, 12, 9, 1, false},
        {"b8g8r8a8", 1, 1, 1, 1, true, 24, 4, 4, 1, false},
        // Nothing to size at 0 x 0, whatever the levels; one zero extent still counts a level.
        {"r8g8b8", 0, 0, 1, 1, false, 0, 0, 0, 1, false},
        {"r8g8b8", 0, 0, 1, 3, true, 0, 0, 0, 1, false},
        {"l8", 0, 5, 1, 2, false, 0 + 4 * 2, 0, 0, 1, false},
    };
    for (const size_case& row : table) {
        SCOPED_TRACE(describe(row));
        const auto surface = make(row.format, row.width, row.height, row.depth, row.levels, row.cubemap);
        EXPECT_EQ(surface->pixel_format, std::wstring(row.format, row.format + std::strlen(row.format)));
        EXPECT_EQ(surface->size, row.size);
        // The buffer is null exactly when the size is 0.
        EXPECT_EQ(surface->data == nullptr, row.size == 0);
        EXPECT_EQ(surface->depth, row.stored_depth);
        EXPECT_EQ(surface->levels, row.levels == 0 ? 1 : row.levels);
        EXPECT_EQ(surface->cubemap, row.cubemap);
        EXPECT_EQ(surface->volume, row.volume);
        // There is one record whatever the number of levels, slices or faces; these show only in
        // the size.
        ASSERT_EQ(surface->planes().size(), 1u);
        const ts::plane& level0 = surface->planes().front();
        EXPECT_EQ(level0.offset, 0);
        EXPECT_EQ(level0.pitch, row.pitch);
        EXPECT_EQ(level0.width, row.width);
        EXPECT_EQ(level0.height, row.height);
        EXPECT_EQ(level0.linesize, row.linesize);
    }
}

TEST(Surface, ChannelsAndLevelSizesPerFormat) {
    EXPECT_EQ(make("r8g8b8", 1, 1)->channels, 3);
    EXPECT_EQ(make("b8g8r8a8", 1, 1)->channels, 4);
    EXPECT_EQ(make("l8", 1, 1)->channels, 1);
    // The float format also has three channels; its four bytes per component enter through the
    // size alone.
    EXPECT_EQ(make("r32g32b32f", 1, 1)->channels, 3);

    // The arguments are channels, width, height and depth: 15 bytes pad to 16, times 2 rows gives
    // 32.
    EXPECT_EQ(ts::detail::rgb_Allocate_size<unsigned char>()(3, 5, 2, 1), 32);
    EXPECT_EQ(ts::detail::rgb_Allocate_size<unsigned char>()(1, 5, 3, 2), 48);
    // Binding the temporary to a const reference keeps it alive until the end of the test, and the
    // call below goes through the base type.
    const ts::detail::Allocate_size& sizer = ts::detail::rgb_Allocate_size<unsigned char>();
    EXPECT_EQ(sizer(4, 3, 3, 1), 36);
    // Here the surface supplies the channels and the component width: 16 * 2 * 4 = 128.
    EXPECT_EQ(make("r32g32b32f", 1, 1)->allocate_size(5, 2, 1), 128);
    EXPECT_EQ(make("l8", 1, 1)->allocate_size(5, 2, 3), 48);
}

TEST(Surface, SizesThatDoNotFitAllocateNothing) {
    struct refused {
        const char* what;
        const char* format;
        int width, height, depth, levels;
        bool cubemap;
    };
    // Each row fails at a different step. 16384 x 16384 in three channels is about 805 million
    // components and passes until multiplied by four; 46340 squared fits alone but not with its
    // second level; and INT_MAX fits as a width but not once padded. Negative extents must be
    // refused even when several are negative together.
    const std::vector<refused> table = {
        {"past 32 bits", "l8", 70000, 70000, 1, 1, false},
        {"negative width", "r8g8b8", -1, 4, 1, 1, false},
        {"negative height", "l8", 4, -1, 1, 1, false},
        {"negative depth", "l8", 4, 4, -2, 1, false},
        {"negative levels", "l8", 4, 4, 1, -1, false},
        {"fits before the float factor", "r32g32b32f", 16384, 16384, 1, 1, false},
        {"levels together past 32 bits", "l8", 46340, 46340, 1, 2, false},
        {"six faces past 32 bits", "l8", 20000, 20000, 1, 1, true},
        {"depth past 32 bits", "l8", 2048, 2048, 1024, 1, false},
        {"padded row past 32 bits", "l8", INT_MAX, 1, 1, 1, false},
        {"row of components past 32 bits", "b8g8r8a8", INT_MAX / 4 + 1, 1, 1, 1, false},
        {"most negative width", "l8", INT_MIN, INT_MIN, INT_MIN, 1, false},
    };
    for (const refused& row : table) {
        SCOPED_TRACE(row.what);
        const auto surface = make(row.format, row.width, row.height, row.depth, row.levels, row.cubemap);
        EXPECT_EQ(surface->data, nullptr);
        EXPECT_EQ(surface->size, 0);
        // The records still describe what was asked for.
        ASSERT_EQ(surface->planes().size(), 1u);
        EXPECT_EQ(surface->planes().front().width, row.width);
        EXPECT_EQ(surface->planes().front().height, row.height);
    }

    // The same through an image: every writer bounded by size() writes nothing.
    ts::image<unsigned char, ts::l8> huge(70000, 70000);
    EXPECT_EQ(huge.data(), nullptr);
    EXPECT_EQ(huge.size(), 0);
    // Width and pitch still report the request, so loops driven by them alone would run over a
    // null buffer.
    EXPECT_EQ(huge.width(), 70000);
    EXPECT_EQ(huge.pitch(), 70000);
    const int x = 10, y = 10, w = 5, h = 5;
    huge.format->crop(huge.planes, x, y, w, h, 0);
    // The crop sets an offset of 10 * 70000 + 10, but data() must stay null and not become null
    // plus that offset.
    EXPECT_EQ(huge.data(), nullptr);
}

TEST(PictureSize, CheckedFiguresRefuseWhatDoesNotFit) {
    // Takes channels and then width: 15 components round up to 16.
    EXPECT_EQ(ts::checked_pitch(3, 5), 16);
    EXPECT_EQ(ts::checked_pitch(1, 0), 0);
    // INT_MAX - 3 is already a multiple of four, so it is the largest pitch that fits; INT_MAX
    // itself would round up to 2^31.
    EXPECT_EQ(ts::checked_pitch(1, INT_MAX - 3), INT_MAX - 3);
    EXPECT_EQ(ts::checked_pitch(1, INT_MAX), -1);
    EXPECT_EQ(ts::checked_pitch(-1, 4), -1);
    EXPECT_EQ(ts::checked_pitch(3, -4), -1);
    // The optional last argument is the number of bytes per component: 16 * 2 * 1 * 4 = 128.
    EXPECT_EQ(ts::checked_level_bytes(3, 5, 2, 1, 4), 128);
    EXPECT_EQ(ts::checked_level_bytes(1, 1289, 1289, 1289), 1292LL * 1289 * 1289);  // rows padded to 1292
    // One more along each side tips it over: 1292 * 1290 * 1290 is 2150017200, above INT_MAX,
    // while the line before stays just under it.
    EXPECT_EQ(ts::checked_level_bytes(1, 1290, 1290, 1290), -1);
    // An empty level is a valid 0, kept distinct from the -1 of a refusal.
    EXPECT_EQ(ts::checked_level_bytes(1, 0, 0, 0), 0);
    EXPECT_EQ(ts::checked_level_bytes(1, 4, 4, -1), -1);
    EXPECT_EQ(ts::checked_level_bytes(1, 4, INT_MIN, 1), -1);
    // Three times INT_MAX / 3 is 2147483646, which fits, but padding it to a multiple of four does
    // not.
    EXPECT_EQ(ts::checked_level_bytes(3, INT_MAX / 3, 1, 1, 4), -1);
}
