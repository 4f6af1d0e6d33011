// Pushing takes the frame's own bytes to OpenAL: no heap allocation for the
// layouts OpenAL plays as they are; a block mixed down to stereo goes through
// one buffer of the store's, allocated once.
#include "allocation_counter.hpp"
#include "audio_frames.hpp"
#include "corvane/cv/corvane.hpp"
#include "signal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace openal_test;
using namespace vesk::corvane::cv;

// Allocations while pushing 300 blocks of 2 ms: enough to go round the eight
// buffers many times.
long allocations_while_pushing(int channels) {
    const int block = 96;
    const std::vector<tone> tones(std::size_t(channels), tone{440, 0.3});
    const std::vector<frame_ptr> frames = audio_frames(sine_wave(300 * block, 48000, tones), 48000, channels, block);
    const store_ptr store = create_store(std::string("openal:"), frames.front());
    EXPECT_TRUE(store && store->init());
    if (!store) return -1;
    start_counting_allocations();
    for (const frame_ptr& frame : frames) store->push(frame);
    const long allocations = stop_counting_allocations();
    store->flush();
    return allocations;
}

TEST(OpenalAllocation, PushesAllocateNothingAndDownmixesOnce) {
    for (int channels : {1, 2, 4, 6, 8}) EXPECT_EQ(allocations_while_pushing(channels), 0) << channels << " channels";
    for (int channels : {3, 5}) EXPECT_EQ(allocations_while_pushing(channels), 1) << channels << " channels";
}

}  // namespace
