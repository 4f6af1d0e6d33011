// Pushing takes the frame's own bytes to OpenAL: no heap allocation, except
// for six-channel blocks, whose reduction to stereo makes a new block.
#include "audio_frames.hpp"
#include "corvane/cv/corvane.hpp"
#include "signal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Counted on the thread that pushes, while it pushes.
thread_local bool counting = false;
thread_local long allocations = 0;

}  // namespace

namespace {

void* counted_allocation(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every unaligned form, so that each allocation and its release meet in malloc and free.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    allocations = 0;
    counting = true;
    for (const frame_ptr& frame : frames) store->push(frame);
    counting = false;
    store->flush();
    return allocations;
}

TEST(OpenalAllocation, OnlySixChannelPushesAllocate) {
    for (int channels : {1, 2, 4}) EXPECT_EQ(allocations_while_pushing(channels), 0) << channels << " channels";
    EXPECT_GT(allocations_while_pushing(6), 0);
}

}  // namespace
