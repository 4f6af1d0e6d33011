// Generating falloff volumes through the module against writing as many bytes
// with memset, into a buffer whose pages are already in and into fresh pages
// (malloc, memset, free: the kernel zeroes each page as it faults in). Cases
// run interleaved, round after round; figures are medians.
//
// Usage: falloff_bench [ROUNDS]   (7 by default)
#include "falloff_plugin.hpp"
#include "interleaved.hpp"
#include "warm_buffer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace ts = vesk::tessane::ts;

namespace {

// Sets the thread count on every call, because cases with different counts take turns and each
// would otherwise inherit the last one's. The name carries the size, so n = 256 loads
// "256.falloff". A null picture or one of another width counts as failure. This function's
// reference to the picture is dropped on return, so letting go of it falls within the call.
bool volume(const boost::shared_ptr<ts::tessane_plugin>& plugin, int n, int threads) {
    ts::set_threads(threads);
    const ts::picture_ptr made = plugin->load(std::to_string(n) + ".falloff");
    benchmark::DoNotOptimize(made.get());
    return made && made->width() == n;
}

bool memset_fresh(std::size_t bytes) {
    void* buffer = std::malloc(bytes);
    if (buffer == nullptr) return false;
    std::memset(buffer, 1, bytes);
    // The buffer is freed without being read, so these two calls keep the compiler from dropping
    // the memset as a dead store.
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
    std::free(buffer);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which max raises to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const auto plugin = falloff::plugin();
    if (!plugin) {
        std::fprintf(stderr, "no falloff module\n");
        return 1;
    }
    constexpr std::size_t small_bytes = std::size_t{256} * 256 * 256;  // no row padding at 256 nor 1024
    constexpr std::size_t large_bytes = std::size_t{1024} * 1024 * 1024;
    bench::warm_buffer small_warm(small_bytes);
    const auto small = bench::interleaved_medians(
        {{"falloff 256, 1 thread", [&] { return volume(plugin, 256, 1); }},
         {"memset 256^3 bytes, warm", [&] { return small_warm.fill(); }}},
        rounds);
    // Allocated only after the small cases have run, so this 1 GiB buffer takes no memory while
    // they are timed.
    bench::warm_buffer large_warm(large_bytes);
    const auto large = bench::interleaved_medians(
        {{"falloff 1024, 1 thread", [&] { return volume(plugin, 1024, 1); }},
         {"falloff 1024, 8 threads", [&] { return volume(plugin, 1024, 8); }},
         {"memset 1024^3 bytes, fresh pages", [&] { return memset_fresh(large_bytes); }},
         {"memset 1024^3 bytes, warm", [&] { return large_warm.fill(); }}},
        rounds);
    ts::set_threads(1);
    std::printf("\n");
    bool met = bench::report_ratio(small, "falloff 256, 1 thread", "memset 256^3 bytes, warm", 3, true, "takes the time of");
    // &= evaluates its right side even when met is already false, so this ratio is still reported
    // after a miss above.
    met &= bench::report_ratio(large, "falloff 1024, 1 thread", "memset 1024^3 bytes, fresh pages", 1.5, true,
                               "takes the time of");
    // The result is dropped: the 8-thread ratio is reported but has no say in the exit status.
    bench::report_ratio(large, "falloff 1024, 8 threads", "memset 1024^3 bytes, fresh pages", 1.5, true,
                        "takes the time of");
    // count() is asked before at(), so a case without a median prints 0.00x.
    std::printf("(falloff 1024 on 1 thread takes %.2fx, on 8 threads %.2fx the time of the warm memset)\n",
                large.count("memset 1024^3 bytes, warm") && large.count("falloff 1024, 1 thread")
                    ? large.at("falloff 1024, 1 thread") / large.at("memset 1024^3 bytes, warm")
                    : 0.0,
                large.count("memset 1024^3 bytes, warm") && large.count("falloff 1024, 8 threads")
                    ? large.at("falloff 1024, 8 threads") / large.at("memset 1024^3 bytes, warm")
                    : 0.0);
    return met ? 0 : 1;
}
