/*
 * Checks how audio blocks size, copy and release their sample bytes. Blocks take their storage
 * from brevane's pool, so the tests read its count of outstanding bytes to show that a refused
 * size takes nothing and that a block's bytes return with its last owner. That count is compared
 * with a starting value and not with zero. The ramp written by fill_ramp gives known samples, by
 * which clones and converted blocks are shown to have storage apart from their source.
 */
#include "brevane/pool.hpp"
#include "corvane/cv/audio.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace cv = vesk::corvane::cv;
using vesk::brevane::pool;

namespace {

// The values start at -300 and rise by 7, so both signs occur; the longest block filled here, 960
// samples, ends at 6413 and fits 16 bits.
void fill_ramp(cv::pcm16_block& block) {
    auto* samples = reinterpret_cast<std::int16_t*>(block.data());
    for (int i = 0; i < block.size() / 2; ++i) samples[i] = static_cast<std::int16_t>(i * 7 - 300);
}

}  // namespace

TEST(audio, byte_size_follows_samples_and_channels) {
    struct case_t { int frequency, channels, samples, size; };
    const case_t cases[] = {{48000, 2, 1920, 7680}, {44100, 1, 0, 0}, {8000, 6, 100, 1200}, {48000, 1, 1, 2}};
    for (const auto& c : cases) {
        const cv::pcm16_block block(c.frequency, c.channels, c.samples);
        EXPECT_EQ(block.size(), c.size) << c.channels << " x " << c.samples;
        EXPECT_EQ(block.format()->sample_format, L"pcm16");
        EXPECT_EQ(block.frequency(), c.frequency);
        EXPECT_EQ(block.format()->allocate_size(), c.size);
        EXPECT_EQ(block.data() == nullptr, c.size == 0);
    }
}

TEST(audio, sizes_past_32_bits_or_negative_are_refused_not_wrapped) {
    struct case_t { int channels, samples; };
    // 65536 * 16384 * 2 bytes is 2^31, one past INT_MAX. Two negative factors give a positive 400
    // bytes, so the sign has to be checked on each factor and not on the product.
    const case_t cases[] = {{2, INT_MAX}, {65536, 16384}, {6, 200000000}, {-2, 100}, {2, -100}, {-2, -100}};
    for (const auto& c : cases) {
        const auto before = pool::outstanding_bytes();
        const cv::pcm16_block block(48000, c.channels, c.samples);
        EXPECT_EQ(block.size(), 0) << c.channels << " x " << c.samples;
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_EQ(block.format()->allocate_size(), 0);
        EXPECT_EQ(pool::outstanding_bytes(), before);
    }
}

TEST(audio, clone_has_same_figures_and_storage_of_its_own) {
    cv::pcm16_block source(44100, 6, 100);
    fill_ramp(source);
    std::unique_ptr<cv::audio_format<unsigned char, vesk::tessane::ts::default_storage<unsigned char>>> clone(
        source.format()->clone());
    EXPECT_EQ(clone->frequency, 44100);
    EXPECT_EQ(clone->channels, 6);
    EXPECT_EQ(clone->samples, 100);
    EXPECT_EQ(clone->size, 1200);
    EXPECT_EQ(clone->sample_format, L"pcm16");
    // Stops the test before memset could write through shared storage.
    ASSERT_NE(clone->data, source.data());
    std::memset(clone->data, 0x55, 1200);
    EXPECT_EQ(reinterpret_cast<std::int16_t*>(source.data())[1], 7 - 300);
}

TEST(audio, converting_construction_copies_samples_and_shares_nothing) {
    const auto before = pool::outstanding_bytes();
    // Declared outside the inner scope so that the copy outlives its source.
    cv::audio_ptr general;
    {
        cv::pcm16_block typed(48000, 2, 480);
        fill_ramp(typed);
        typed.tag_real = 2.5;
        typed.tag_int = 9;
        general.reset(new cv::audio_block(typed));
        EXPECT_NE(general->data(), typed.data());
        ASSERT_EQ(general->size(), typed.size());
        EXPECT_EQ(std::memcmp(general->data(), typed.data(), 1920), 0);
        EXPECT_EQ(general->tag_real, 2.5);
        EXPECT_EQ(general->tag_int, 9);
    }
    // The source is gone; the copy keeps its bytes.
    EXPECT_EQ(reinterpret_cast<std::int16_t*>(general->data())[479 * 2 + 1], (479 * 2 + 1) * 7 - 300);
    EXPECT_EQ(general->format()->sample_format, L"pcm16");
    EXPECT_EQ(general->channels(), 2);
    EXPECT_EQ(general->samples(), 480);

    const cv::pcm16_block fresh(48000, 1, 10);
    const cv::audio_block from_fresh(fresh);
    EXPECT_EQ(from_fresh.tag_real, 0.0);
    EXPECT_EQ(from_fresh.tag_int, 0);

    general.reset();
    // fresh and from_fresh are still alive and hold 20 bytes each; those of typed and general have
    // gone back.
    EXPECT_EQ(pool::outstanding_bytes(), before + fresh.size() + from_fresh.size());
}

TEST(audio, bytes_go_back_to_the_pool_with_the_last_owner) {
    const auto before = pool::outstanding_bytes();
    // The temporary block is destroyed at the end of this statement, so only the copy's 1920 * 2 *
    // 2 = 7680 bytes stay counted.
    cv::audio_ptr first(new cv::audio_block(cv::pcm16_block(48000, 2, 1920)));
    cv::audio_ptr second = first;
    EXPECT_EQ(pool::outstanding_bytes(), before + 7680);
    first->data()[0] = 42;
    EXPECT_EQ(second->data()[0], 42);
    first.reset();
    EXPECT_EQ(pool::outstanding_bytes(), before + 7680);
    second.reset();
    EXPECT_EQ(pool::outstanding_bytes(), before);
}
