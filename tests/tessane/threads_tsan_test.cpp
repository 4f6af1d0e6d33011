// The library's worker threads under ThreadSanitizer: the pool itself, with
// calls from several threads and thread counts changed while work runs, and
// the two plug-in routines that share work out, built into this program so
// that their memory accesses are checked too.
#include "brevane/stop_request.hpp"
#include "tessane/threads.hpp"

#include "falloff_volume.hpp"
#include "pixel_cursor.hpp"
#include "radiance_header.hpp"
#include "threaded_scanlines.hpp"

#include "rgbe_test_files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ts = vesk::tessane::ts;
namespace hdr = vesk::tessane::plugins::HDR;

namespace {

TEST(ThreadsTsan, EveryIndexRunsOnceWhateverTheCallersAndCounts) {
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop; ++i) ts::set_threads(1 + i % 4);
    });
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 30; ++round) {
                std::vector<int> hits(97, 0);
                ts::parallel_for(static_cast<int>(hits.size()), [&](int i) {
                    // Long enough that the workers wake and take a share.
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                    ++hits[static_cast<std::size_t>(i)];
                    std::lock_guard<std::mutex> lock(ids_mutex);
                    ids.insert(std::this_thread::get_id());
                });
                for (int h : hits)
                    if (h != 1) ++wrong;
            }
        });
    for (auto& caller : callers) caller.join();
    stop = true;
    changer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ids.size(), callers.size());  // workers ran tasks, not only the callers
    ts::set_threads(1);
}

TEST(ThreadsTsan, ATaskThatThrowsIsReportedOnceTheOthersAreDone) {
    ts::set_threads(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(ts::parallel_for(64,
                                  [&](int i) {
                                      ++ran;
                                      if (i == 5) throw std::runtime_error("task 5");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ran, 64);
    ts::set_threads(1);
}

// A stop asked of the caller reaches the workers: the tasks not yet begun are
// passed over, and parallel_for returns once the running ones end.
TEST(ThreadsTsan, AStopAskedOfTheCallerPassesOverTheTasksLeft) {
    ts::set_threads(4);
    std::atomic<int> ran{0};
    std::atomic<bool> asked{false};
    std::atomic<int> stops_seen{0};
    {
        vesk::brevane::stop_scope scope([&] { return asked.load(); });
        ts::parallel_for(10000, [&](int) {
            if (++ran == 100) asked = true;
            if (vesk::brevane::stop_requested()) ++stops_seen;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        EXPECT_TRUE(scope.stopped());
        EXPECT_TRUE(vesk::brevane::stop_requested());
    }
    EXPECT_FALSE(vesk::brevane::stop_requested());
    EXPECT_GE(ran, 100);
    EXPECT_LT(ran, 10000);
    // Without a scope every task runs, on the workers too.
    ran = 0;
    ts::parallel_for(1000, [&](int) { ++ran; });
    EXPECT_EQ(ran, 1000);
    ts::set_threads(1);
}

TEST(ThreadsTsan, FalloffSlicesOnSeveralThreads) {
    constexpr int n = 161;  // past the size from which slices are shared out
    const std::size_t pitch = 164;
    std::vector<unsigned char> one(pitch * n * n), four(pitch * n * n);
    vesk::tessane::plugins::lightmap::write_falloff_volume(one.data(), n, pitch);
    ts::set_threads(4);
    vesk::tessane::plugins::lightmap::write_falloff_volume(four.data(), n, pitch);
    ts::set_threads(1);
    for (std::size_t row = 0; row < std::size_t{n} * n; ++row)
        ASSERT_EQ(std::memcmp(&one[row * pitch], &four[row * pitch], n), 0) << "row " << row;
}

class ThreadsTsanHdr : public hdr_test::scratch_files {};

TEST_F(ThreadsTsanHdr, ScanlinesOnSeveralThreads) {
    constexpr int width = 300, height = 64;
    hdr_test::bytes file = hdr_test::header(width, height);
    for (int y = 0; y < height; ++y) file += hdr_test::rle_solid_scanline(width, y, 255 - y, 3 * y, 100 + y);
    const auto path = write("p.hdr", file);
    std::vector<float> pixels(3 * width * height + 4);
    ts::set_threads(4);
    hdr::byte_source source(path);
    int read_height = 0, read_width = 0;
    ASSERT_TRUE(hdr::read_radiance_header(source, read_height, read_width));
    hdr::pixel_cursor cursor(pixels.data(), width, 3 * width);
    ASSERT_TRUE(hdr::read_rle_scanlines_threaded(source, cursor, width, height));
    ts::set_threads(1);
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(pixels[3 * (y * width + width - 1)], hdr_test::reference_component(y, 100 + y)) << "row " << y;
}

}  // namespace
