// The store's own bookkeeping against the real OpenAL Soft: when its source
// starts and stops, and which of its eight buffers are free.
#include "corvane/plugins/openal/openal_store.hpp"
#include "audio_frames.hpp"
#include "signal.hpp"
#include "wave_output.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using namespace openal_test;
using vesk::corvane::cv::openal_store;
using clock_type = std::chrono::steady_clock;

constexpr int rate = 48000;
// 20 ms of stereo.
constexpr int block_samples = 960;

ALint source_state(const openal_store& store) {
    ALint state = 0;
    alGetSourcei(store.source_name(), AL_SOURCE_STATE, &state);
    return state;
}

ALint queued_buffers(const openal_store& store) {
    ALint queued = -1;
    alGetSourcei(store.source_name(), AL_BUFFERS_QUEUED, &queued);
    return queued;
}

std::vector<frame_ptr> stereo_blocks(int count, int samples = block_samples) {
    return audio_frames(sine_wave(count * samples, rate, {{440, 0.3}, {440, 0.3}}), rate, 2, samples);
}

// The first seven pushes only queue, the eighth starts the source; empty()
// holds while it plays with three or more buffers back; flush stops it and
// frees all eight.
void fill_play_and_flush(openal_store& store, const std::vector<frame_ptr>& frames) {
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(store.push(frames[std::size_t(i)]));
        EXPECT_EQ(source_state(store), AL_INITIAL) << "after push " << i + 1;
        EXPECT_EQ(store.free_buffers(), std::size_t(7 - i));
        EXPECT_EQ(queued_buffers(store), i + 1);
        EXPECT_FALSE(store.empty());
    }
    ASSERT_TRUE(store.push(frames[7]));
    EXPECT_EQ(source_state(store), AL_PLAYING);
    EXPECT_EQ(store.free_buffers(), 0u);
    EXPECT_FALSE(store.empty()) << "playing with no buffer free";

    const auto deadline = clock_type::now() + std::chrono::seconds(2);
    while (store.free_buffers() < 3 && clock_type::now() < deadline) {
        store.sleep(5000);
        store.recover();
    }
    ASSERT_GE(store.free_buffers(), 3u);
    if (source_state(store) == AL_PLAYING) {
        EXPECT_TRUE(store.empty());
    }

    EXPECT_FALSE(store.flush());
    // Stopped and rewound: blocks queued next wait for the source to start.
    EXPECT_EQ(source_state(store), AL_INITIAL);
    EXPECT_EQ(store.free_buffers(), 8u);
    EXPECT_EQ(queued_buffers(store), 0);
    EXPECT_FALSE(store.empty());
}

TEST(OpenalStore, EighthPushStartsTheSourceAndFlushFreesEveryBuffer) {
    openal_store store;
    ASSERT_TRUE(store.init());
    const std::vector<frame_ptr> frames = stereo_blocks(8);
    for (const char* round : {"new store", "flushed store"}) {
        SCOPED_TRACE(round);
        fill_play_and_flush(store, frames);
    }
}

TEST(OpenalStore, PushWithoutAudioQueuesNothing) {
    openal_store store;
    ASSERT_TRUE(store.init());
    EXPECT_FALSE(store.push(frame_ptr()));
    EXPECT_FALSE(store.push(frame_ptr(new vesk::corvane::cv::frame_type)));
    EXPECT_EQ(store.free_buffers(), 8u);
    EXPECT_EQ(queued_buffers(store), 0);
    EXPECT_EQ(source_state(store), AL_INITIAL);
}

// Blocks OpenAL cannot take, or that hold fewer bytes than they claim: the
// buffer stays free and nothing is queued, and the store goes on working.
TEST(OpenalStore, RefusedBlocksLeaveTheBufferFree) {
    struct refused {
        const char* what;
        int frequency;
        int channels;
        int samples;
    };
    const refused cases[] = {
        {"3 channels at 0 Hz", 0, 3, block_samples},
        {"nine channels holding fewer bytes than their sample frames need", rate, 9, 200000000},
        {"stereo at 0 Hz", 0, 2, block_samples},
        {"mono at a negative rate", -rate, 1, block_samples},
        {"six channels holding fewer bytes than their sample frames need", rate, 6, 200000000},
        {"six channels at 0 Hz", 0, 6, block_samples},
    };
    openal_store store;
    ASSERT_TRUE(store.init());
    for (const refused& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::int16_t> silence(std::size_t(c.channels) * std::size_t(std::min(c.samples, 4096)));
        const frame_ptr frame = audio_frame(c.frequency, c.channels, silence.data(), c.samples);
        EXPECT_FALSE(store.push(frame));
        EXPECT_EQ(store.free_buffers(), 8u);
        EXPECT_EQ(queued_buffers(store), 0);
    }
    EXPECT_TRUE(store.push(stereo_blocks(1)[0]));
    EXPECT_EQ(queued_buffers(store), 1);
}

// OpenAL refuses to queue a block whose rate or channel count differs from
// the blocks queued ahead of it; the store keeps that buffer instead of
// losing it, so it never ends up waiting for a buffer that cannot come back.
TEST(OpenalStore, BlockUnlikeTheQueuedOnesIsRefusedWithoutLosingABuffer) {
    openal_store store;
    ASSERT_TRUE(store.init());
    const std::vector<std::int16_t> mono = sine_wave(block_samples, rate, {{440, 0.3}});
    ASSERT_TRUE(store.push(audio_frame(rate, 1, mono.data(), block_samples)));
    const std::vector<frame_ptr> stereo = stereo_blocks(20);
    for (const frame_ptr& frame : stereo) EXPECT_FALSE(store.push(frame));
    EXPECT_FALSE(store.push(audio_frame(44100, 1, mono.data(), block_samples)));
    EXPECT_EQ(store.free_buffers(), 7u);
    EXPECT_TRUE(store.push(audio_frame(rate, 1, mono.data(), block_samples)));
    EXPECT_EQ(queued_buffers(store), 2);
}

// Fewer blocks than start the source still play: complete starts it, waits
// for the three blocks to sound, then stops it.
TEST(OpenalStore, ThreeBlocksThenCompletePlayTheThreeBlocksThenStop) {
    for (bool play_first : {false, true}) {
        SCOPED_TRACE(play_first ? "with play" : "without play");
        {
            openal_store store;
            ASSERT_TRUE(store.init());
            for (const frame_ptr& frame : stereo_blocks(3)) ASSERT_TRUE(store.push(frame));
            // Timed from before the sound can begin, so a pause of this
            // thread (a loaded machine) only lengthens what is measured:
            // complete waits for the 60 ms of the blocks to sound.
            const auto start = clock_type::now();
            if (play_first) store.play();
            store.complete();
            EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(50));
            EXPECT_NE(source_state(store), AL_PLAYING);
            EXPECT_EQ(store.free_buffers(), 8u);
            store.sleep(100000);
        }
        const std::optional<wave_file> wave = read_wave_output();
        ASSERT_TRUE(wave);
        EXPECT_NEAR(double(sounding_frames(*wave)), 3.0 * block_samples, 1);
    }
}

// Nothing copies a store: a copy would share its source and buffers but
// hold no reference on the device.
static_assert(!std::is_copy_constructible<openal_store>::value, "stores are not copied");
static_assert(!std::is_copy_assignable<openal_store>::value, "stores are not copied");

// Two stores on two threads: one pushes blocks OpenAL takes, the other
// blocks it refuses. Each store's answers are its own, never the other's.
TEST(OpenalStore, StoresOnTwoThreadsEachGetTheirOwnAnswers) {
    constexpr int valid_blocks = 60;
    const std::vector<frame_ptr> valid = stereo_blocks(valid_blocks, 240);  // 5 ms each
    const std::vector<std::int16_t> silence(2 * 240);
    const frame_ptr invalid = audio_frame(0, 2, silence.data(), 240);
    std::atomic<bool> done{false};
    int valid_refused = 0, invalid_taken = 0;
    {
        openal_store good, bad;
        ASSERT_TRUE(good.init() && bad.init());
        std::thread refusing([&] {
            while (!done) invalid_taken += bad.push(invalid);
        });
        for (const frame_ptr& frame : valid) valid_refused += !good.push(frame);
        good.complete();
        done = true;
        refusing.join();
    }
    EXPECT_EQ(valid_refused, 0);
    EXPECT_EQ(invalid_taken, 0);
    const std::optional<wave_file> wave = read_wave_output();
    ASSERT_TRUE(wave);
    EXPECT_NEAR(double(sounding_frames(*wave)), valid_blocks * 240.0, 1);
}

TEST(OpenalStore, SleepWaitsWholeMillisecondsOnly) {
    openal_store store;
    auto start = clock_type::now();
    store.sleep(2500);
    EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(2));
    // Rounded toward zero: 100 of these would take 100 ms if any waited.
    start = clock_type::now();
    for (int i = 0; i < 100; ++i)
        for (int microseconds : {999, 0, -5}) store.sleep(microseconds);
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
