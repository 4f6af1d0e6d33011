/*
 * Checks how surfaces and the images built on them describe and own their pixels. A surface holds
 * the buffer and its own level record; an image holds a surface plus a separate list of planes,
 * which cropping rewrites while the surface stays as it was. Width, height, pitch and the data
 * pointer of an image come from that list, so the tests crop or clear it and look at what is
 * reported. The rest covers reversed pixel copies, cloning, conversion to the general picture
 * type, and the pool's count of bytes in use.
 */
#include "surfaces.hpp"

#include <brevane/pool.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace ts = vesk::tessane::ts;
using surfaces::make;
using bytes = std::vector<unsigned char>;

// Bit 2 measures y from the bottom and bit 4 measures x from the right; both can be set together,
// and the remaining bits are ignored.
TEST(Crop, WindowOffsetsFollowTheFlags) {
    // 10 x 10 r8g8b8: pitch 32; window x 2, y 3, w 4, h 5.
    struct crop_case {
        int flags;
        int offset;
    };
    const std::vector<crop_case> table = {
        {0, 3 * 32 + 2 * 3},         // 102
        {2, (10 - 3 - 5) * 32 + 6},  // 70: rows counted from the bottom
        {4, 96 + (10 - 2 - 4) * 3},  // 108: columns counted from the right
        {6, 64 + 12},                // 76
        {1, 102},                    // other bits mean nothing
        {3, 70},
        {7 | 8, 76},
    };
    for (const crop_case& row : table) {
        SCOPED_TRACE("flags " + std::to_string(row.flags));
        // A new picture for each case, because crop changes the plane list in place.
        ts::image<unsigned char, ts::r8g8b8> picture(10, 10);
        const int x = 2, y = 3, w = 4, h = 5;
        picture.format->crop(picture.planes, x, y, w, h, row.flags);
        ASSERT_EQ(picture.planes.size(), 1u);
        const ts::plane& window = picture.planes.front();
        EXPECT_EQ(window.offset, row.offset);
        EXPECT_EQ(window.width, 4);
        EXPECT_EQ(window.height, 5);
        // The line size shrinks to the window, 4 pixels * 3 bytes, but the pitch stays at the full
        // row's 32, as stepping to the next row still crosses the whole buffer.
        EXPECT_EQ(window.linesize, 12);
        EXPECT_EQ(window.pitch, 32);
        EXPECT_EQ(picture.width(), 4);
        // data() adds the first plane's offset to the buffer start, which is how a crop takes
        // effect without moving any pixels.
        EXPECT_EQ(picture.data(), picture.format->data + row.offset);
        // The surface's own record is untouched.
        EXPECT_EQ(picture.data(0, false), picture.format->data);
        // The surface keeps its own record at the full width of 10, so the image's window can be
        // rebuilt from it later.
        EXPECT_EQ(picture.format->planes().front().width, 10);
    }
}

TEST(Crop, TouchesOnlyTheFirstPlane) {
    const auto surface = make("l8", 8, 8);
    // The second plane holds arbitrary distinct numbers, so any field that crop wrote by mistake
    // would stand out.
    std::vector<ts::plane> list = {surface->planes().front(), {5, 6, 7, 8, 9}};
    surface->crop(list, 1, 1, 2, 2, 0);
    // With a pitch of 8, the window at 1, 1 starts at 1 * 8 + 1 = 9.
    EXPECT_EQ(list[0].offset, 9);
    EXPECT_EQ(list[1].offset, 5);
    EXPECT_EQ(list[1].pitch, 6);
    EXPECT_EQ(list[1].linesize, 9);

    std::vector<ts::plane> empty;
    // An empty list has no first plane to change, and crop must leave it empty instead of adding
    // one.
    surface->crop(empty, 1, 1, 2, 2, 0);
    EXPECT_TRUE(empty.empty());
}

// The order of pixels is reversed but the bytes within each pixel keep theirs: 1 2 3, 4 5 6
// becomes 4 5 6, 1 2 3.
TEST(ReverseCopy, ReversesWholePixelsOfOneToFourBytes) {
    struct reverse_case {
        const char* format;
        int channels;  // forced onto the surface
        // Counts pixels, not bytes. Zero or a negative count copies nothing.
        int count;
        bytes source;
        bytes expected;  // destination starts filled with 0xEE
    };
    // The pixel size follows the channels field and not the format, as the l8 surface forced to
    // two channels shows. Channel counts of 0 and 5 lie outside the supported range and leave the
    // destination untouched.
    const std::vector<reverse_case> table = {
        {"r8g8b8", 3, 2, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
        {"r8g8b8", 3, 1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0xEE, 0xEE, 0xEE}},
        {"r8g8b8", 3, 0, {1, 2, 3, 4, 5, 6}, bytes(6, 0xEE)},
        {"l8", 1, 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"b8g8r8a8", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
        {"l8", 2, 2, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {"r8g8b8", 5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, bytes(10, 0xEE)},
        {"r8g8b8", 0, 2, {1, 2}, bytes(2, 0xEE)},
        {"r8g8b8", 3, -1, {1, 2, 3}, bytes(3, 0xEE)},
    };
    for (const reverse_case& row : table) {
        SCOPED_TRACE(std::string(row.format) + " channels " + std::to_string(row.channels) + " count " +
                     std::to_string(row.count));
        auto surface = make(row.format, 1, 1);
        surface->channels = row.channels;
        // The destination starts as markers, so bytes past the copied pixels can be seen to stay
        // unwritten, as with one pixel in a six byte buffer.
        bytes destination(row.expected.size(), 0xEE);
        surface->reverse_copy(destination.data(), row.source.data(), row.count);
        EXPECT_EQ(destination, row.expected);
    }
}

TEST(Surface, CalculatePlanesAppendsTheLevelZeroRecord) {
    const auto surface = make("b8g8r8a8", 3, 2, 4, 2);
    // The list starts with one plane to show that the record is appended, not put in its place.
    std::vector<ts::plane> list(1);
    surface->calculate_planes(list);
    // The surface has two levels and a depth of 4, yet just one record is added, for level 0.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].offset, 0);
    EXPECT_EQ(list[1].pitch, 12);
    EXPECT_EQ(list[1].width, 3);
    EXPECT_EQ(list[1].height, 2);
    EXPECT_EQ(list[1].linesize, 12);
}

TEST(Surface, CloneAndTheSecondConstructorKeepDepthLevelsAndCubemap) {
    const auto original = make("r8g8b8", 4, 4, 2, 2, true);
    // The caller owns the clone, hence the unique_ptr. It takes the new width and height and
    // everything else from the original.
    const std::unique_ptr<surfaces::surface> copy(original->clone(7, 3));
    // The clone must have the original's concrete type, though it is returned through the base
    // type.
    EXPECT_NE((dynamic_cast<ts::r8g8b8<unsigned char, surfaces::storage>*>(copy.get())), nullptr);
    EXPECT_EQ(copy->pixel_format, L"r8g8b8");
    EXPECT_EQ(copy->width, 7);
    EXPECT_EQ(copy->height, 3);
    EXPECT_EQ(copy->depth, 2);
    EXPECT_EQ(copy->levels, 2);
    EXPECT_TRUE(copy->cubemap);
    EXPECT_TRUE(copy->volume);
    // (24 * 3 * 2 + 12 * 1 * 1) * 6 faces
    EXPECT_EQ(copy->size, (24 * 3 * 2 + 12) * 6);
    EXPECT_NE(copy->data, original->data);

    // Built from a surface of another format, only its depth, levels and faces carry over.
    const ts::l8<unsigned char, surfaces::storage> grey(*original, 5, 1);
    EXPECT_EQ(grey.pixel_format, L"l8");
    EXPECT_EQ(grey.depth, 2);
    EXPECT_EQ(grey.levels, 2);
    EXPECT_TRUE(grey.cubemap);
    // Level 1 of a 5 x 1 x 2 surface is 2 x 1 x 1: the width halves to 2 and pads to 4 bytes, and
    // no extent drops below 1. That makes (16 + 4) * 6 = 120 bytes.
    EXPECT_EQ(grey.size, (8 * 1 * 2 + 4 * 1 * 1) * 6);
}

TEST(Image, ConstructionSetsTheWindowAndTheTags) {
    const ts::image<unsigned char, ts::b8g8r8a8> picture(3, 2);
    EXPECT_EQ(picture.x, 0);
    EXPECT_EQ(picture.y, 0);
    EXPECT_EQ(picture.w, 3);
    EXPECT_EQ(picture.h, 2);
    EXPECT_EQ(picture.width(), 3);
    EXPECT_EQ(picture.height(), 2);
    EXPECT_EQ(picture.pitch(), 12);
    EXPECT_EQ(picture.size(), 24);
    EXPECT_EQ(picture.format->pixel_format, L"b8g8r8a8");
    EXPECT_FALSE(picture.tag_flag1);
    EXPECT_FALSE(picture.tag_flag2);
    // The third flag starts out true, unlike the other two, so the conversion test below has to
    // switch it off to see what is carried over.
    EXPECT_TRUE(picture.tag_flag3);
    EXPECT_EQ(picture.tag_real, 0.0);
    EXPECT_EQ(picture.tag_int1, 0);
    EXPECT_EQ(picture.tag_int2, 0);
}

TEST(Image, ConvertingConstructionMakesTheSameShapeWithAFreshBuffer) {
    // Depth 3 and two levels take 16 * 2 * 3 + 8 * 1 * 1 = 104 bytes, so the size check further
    // down covers the smaller level too.
    ts::image<unsigned char, ts::r8g8b8> concrete(5, 2, 3, 2);
    concrete.tag_flag1 = true;
    concrete.tag_flag3 = false;
    concrete.tag_real = 2.5;
    concrete.tag_int2 = 7;
    concrete.data()[0] = 42;

    const ts::picture general(concrete);
    // Both the surface and its buffer are new, so the two images can be changed and destroyed
    // independently.
    EXPECT_NE(general.format, concrete.format);
    EXPECT_NE(general.format->data, concrete.format->data);
    EXPECT_NE((dynamic_cast<ts::r8g8b8<unsigned char, surfaces::storage>*>(general.format.get())), nullptr);
    EXPECT_EQ(general.format->pixel_format, L"r8g8b8");
    EXPECT_EQ(general.width(), 5);
    EXPECT_EQ(general.height(), 2);
    EXPECT_EQ(general.pitch(), 16);
    EXPECT_EQ(general.format->depth, 3);
    EXPECT_EQ(general.format->levels, 2);
    EXPECT_EQ(general.format->cubemap, false);
    EXPECT_EQ(general.size(), concrete.size());
    EXPECT_EQ(general.w, 5);
    EXPECT_EQ(general.h, 2);
    EXPECT_TRUE(general.tag_flag1);
    EXPECT_FALSE(general.tag_flag2);
    // The source set this flag to false, yet the new picture has it true: it is not carried over,
    // while the first flag, the real and the second integer are.
    EXPECT_TRUE(general.tag_flag3);
    EXPECT_EQ(general.tag_real, 2.5);
    EXPECT_EQ(general.tag_int1, 0);
    EXPECT_EQ(general.tag_int2, 7);
    EXPECT_EQ(concrete.data()[0], 42);

    // The size comes from the source's first plane: a cropped window, or 0 x 0 with none.
    const int x = 1, y = 0, w = 2, h = 1;
    // Cropping changes only the plane list. The next conversion therefore makes a 2 x 1 surface
    // from a 5 x 2 one, still with a depth of 3.
    concrete.format->crop(concrete.planes, x, y, w, h, 0);
    const ts::picture window(concrete);
    EXPECT_EQ(window.format->width, 2);
    EXPECT_EQ(window.format->height, 1);
    EXPECT_EQ(window.format->depth, 3);
    concrete.planes.clear();
    const ts::picture nothing(concrete);
    EXPECT_EQ(nothing.format->width, 0);
    EXPECT_EQ(nothing.format->height, 0);
    EXPECT_EQ(nothing.size(), 0);
}

TEST(Image, ZeroByZeroHasOnePlaneOfZeros) {
    const ts::picture_ptr empty = ts::make_picture<ts::r8g8b8>(0, 0);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->data(), nullptr);
    EXPECT_EQ(empty->width(), 0);
    EXPECT_EQ(empty->height(), 0);
    // There is still one plane at 0 x 0, so code that looks at the first plane needs no special
    // case.
    ASSERT_EQ(empty->planes.size(), 1u);
    const ts::plane& only = empty->planes.front();
    EXPECT_EQ(only.offset, 0);
    EXPECT_EQ(only.pitch, 0);
    EXPECT_EQ(only.linesize, 0);
}

TEST(Image, EmptyPlaneListReportsZerosAndTheBufferStart) {
    ts::image<unsigned char, ts::l8> picture(6, 4);
    const int x = 1, y = 1, w = 2, h = 2;
    picture.format->crop(picture.planes, x, y, w, h, 0);
    // Makes sure the crop has moved the pointer, by 1 * 8 + 1 = 9 bytes, so that the next checks
    // really tell the buffer start from the window.
    ASSERT_NE(picture.data(), picture.format->data);
    // An index past the list is the start of the buffer too.
    EXPECT_EQ(picture.data(1), picture.format->data);

    picture.planes.clear();
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
    EXPECT_EQ(picture.pitch(), 0);
    EXPECT_EQ(picture.data(), picture.format->data);
    EXPECT_NE(picture.data(), nullptr);

    picture.x = 3;
    // Restores the window fields and rebuilds the one full plane from the surface, undoing both
    // the crop and the clearing.
    picture.refresh_planes();
    EXPECT_EQ(picture.x, 0);
    EXPECT_EQ(picture.w, 6);
    EXPECT_EQ(picture.h, 4);
    ASSERT_EQ(picture.planes.size(), 1u);
    EXPECT_EQ(picture.pitch(), 8);
}

TEST(Image, PoolBytesGoBackOnceImagesDie) {
    using vesk::brevane::pool;
    // The count is shared by the whole process, so each check compares against this starting value
    // and not against zero.
    const std::int64_t start = pool::outstanding_bytes();
    {
        // Making a picture leaves only the general image's buffer in use.
        const ts::picture_ptr colour = ts::make_picture<ts::r8g8b8>(512, 512);
        // Any temporary surface used while making the picture must have returned its bytes by now.
        EXPECT_EQ(pool::outstanding_bytes() - start, colour->size());
        int deleted = 0;
        // The custom deleter takes over destruction, so it has to delete the picture itself or the
        // bytes would never go back.
        ts::picture_ptr volume = ts::make_picture<ts::l8>(64, 64, 64, [&deleted](ts::picture* doomed) {
            ++deleted;
            delete doomed;
        });
        ts::picture_ptr shared = volume;
        EXPECT_EQ(pool::outstanding_bytes() - start, colour->size() + 64 * 64 * 64);
        volume.reset();
        // The second pointer still owns the picture, so dropping the first one must not run the
        // deleter.
        EXPECT_EQ(deleted, 0);
        {
            const ts::image<unsigned char, ts::r32g32b32f> floats(100, 100, 1, 3, true);
            const std::unique_ptr<surfaces::surface> clone(floats.format->clone(10, 10));
            // The clone counts on top of its original because it has its own buffer. Both go away
            // at the end of this scope, after which the count must fall back.
            EXPECT_EQ(pool::outstanding_bytes() - start,
                      colour->size() + shared->size() + floats.size() + clone->size);
        }
        EXPECT_EQ(pool::outstanding_bytes() - start, colour->size() + shared->size());
        shared.reset();
        EXPECT_EQ(deleted, 1);
    }
    // The colour picture died with the block above, so the count has to match the start exactly.
    EXPECT_EQ(pool::outstanding_bytes(), start);
}
