#include <brevane/pool.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using vesk::brevane::pool;

TEST(Pool, SizeZeroOrLessFreesAndAnswersNull) {
    const std::int64_t start = pool::outstanding_bytes();
    EXPECT_EQ(pool::realloc(nullptr, 0), nullptr);
    EXPECT_EQ(pool::realloc(nullptr, -1), nullptr);
    EXPECT_EQ(pool::outstanding_bytes(), start);

    for (int size : {0, -1, -2147483647 - 1}) {
        unsigned char* block = pool::realloc(nullptr, 100);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pool::outstanding_bytes(), start + 100);
        EXPECT_EQ(pool::realloc(block, size), nullptr) << size;
        EXPECT_EQ(pool::outstanding_bytes(), start) << size;
    }
    pool::free(nullptr);
    EXPECT_EQ(pool::outstanding_bytes(), start);
}

TEST(Pool, ReallocKeepsBytesWhenGrowingAndShrinking) {
    unsigned char* block = pool::realloc(nullptr, 100);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);

    block = pool::realloc(block, 300000);  // past any spare capacity: a new block
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    std::memset(block + 100, 0x5A, 300000 - 100);  // all of it is writable

    block = pool::realloc(block, 40);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    pool::free(block);
}

TEST(Pool, OutstandingBytesFollowEveryBlockBackToTheStart) {
    const std::int64_t start = pool::outstanding_bytes();
    unsigned char* small = pool::realloc(nullptr, 10);
    unsigned char* large = pool::realloc(nullptr, 1 << 20);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(pool::outstanding_bytes(), start + 10 + (1 << 20));

    small = pool::realloc(small, 5000);
    large = pool::realloc(large, 1000);
    EXPECT_EQ(pool::outstanding_bytes(), start + 5000 + 1000);

    pool::free(small);
    EXPECT_EQ(pool::outstanding_bytes(), start + 1000);
    pool::free(large);
    EXPECT_EQ(pool::outstanding_bytes(), start);
}

TEST(Pool, LargeBlocksGivenBackAreReused) {
    const std::int64_t start = pool::outstanding_bytes();
    unsigned char* first = pool::realloc(nullptr, 4 << 20);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);
    pool::free(first);
    // A kept block does not count as outstanding.
    EXPECT_EQ(pool::outstanding_bytes(), start);

    unsigned char* second = pool::realloc(nullptr, 4 << 20);
    EXPECT_EQ(second, first);
    EXPECT_EQ(pool::outstanding_bytes(), start + (4 << 20));
    pool::free(second);

    // After a trim nothing is held, and allocation still works.
    pool::trim();
    unsigned char* third = pool::realloc(nullptr, 4 << 20);
    ASSERT_NE(third, nullptr);
    third[(4 << 20) - 1] = 1;
    pool::free(third);
    EXPECT_EQ(pool::outstanding_bytes(), start);
}

// A block past the 256 MiB floor is kept under the automatic budget: the
// program has had it out already, so holding it makes the program no larger.
// The pages are never touched, so this costs address space only.
TEST(Pool, AutomaticBudgetKeepsBlocksUpToTheProgramsPeak) {
    pool::trim();
    constexpr int large = 384 << 20;
    unsigned char* first = pool::realloc(nullptr, large);
    ASSERT_NE(first, nullptr);
    pool::free(first);
    EXPECT_GE(pool::held_bytes(), large);
    unsigned char* second = pool::realloc(nullptr, large);
    EXPECT_EQ(second, first);
    EXPECT_EQ(pool::held_bytes(), 0);

    // While it is out, what may be held is the floor: the peak less what is out.
    EXPECT_EQ(pool::reuse_budget(), std::int64_t{256} << 20);
    pool::free(second);
    EXPECT_GE(pool::reuse_budget(), large);
    pool::trim();
    EXPECT_EQ(pool::held_bytes(), 0);
}

TEST(Pool, AFixedBudgetBoundsTheBytesHeld) {
    pool::trim();
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(pool::realloc(nullptr, 1 << 20));
    pool::set_reuse_budget(0);
    for (unsigned char* block : blocks) pool::free(block);
    EXPECT_EQ(pool::held_bytes(), 0);

    pool::set_reuse_budget(std::int64_t{5} << 19);  // room for two of the 1 MiB blocks
    for (auto& block : blocks) block = pool::realloc(nullptr, 1 << 20);
    for (unsigned char* block : blocks) pool::free(block);
    EXPECT_GT(pool::held_bytes(), 1 << 20);
    EXPECT_LE(pool::held_bytes(), std::int64_t{5} << 19);
    // A lower budget gives back what it no longer covers, at once.
    pool::set_reuse_budget(1 << 20);
    EXPECT_LE(pool::held_bytes(), 1 << 20);

    pool::set_reuse_budget(-1);
    EXPECT_GE(pool::reuse_budget(), std::int64_t{256} << 20);
    pool::trim();
}
