// Counts every allocation of the process, so that copying frames can be shown
// to allocate nothing.
#include "corvane/cv/frame_type.hpp"
#include "tessane/make_picture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

// The replacement pair is malloc/free by design; GCC cannot see that once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace cv = vesk::corvane::cv;

TEST(frame_copy, allocates_nothing) {
    cv::frame_type frame;
    frame.set_image(vesk::tessane::ts::make_picture<vesk::tessane::ts::r8g8b8>(64, 64));
    frame.set_audio(cv::audio_ptr(new cv::audio_block(cv::pcm16_block(48000, 2, 1920))));
    const long before = allocations.load();
    {
        cv::frame_type copy(frame);
        cv::frame_type assigned;
        assigned = copy;
        frame = assigned;
        EXPECT_TRUE(assigned.get_image());
        EXPECT_DOUBLE_EQ(copy.aspect_ratio(), 1.0);
    }
    EXPECT_EQ(allocations.load(), before);
}
