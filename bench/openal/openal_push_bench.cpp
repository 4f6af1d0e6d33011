// What a producer pays for pushing audio into the openal store: CPU time of
// the pushing thread while it pushes 10 s of 48 kHz audio in 20 ms blocks
// (the store sleeps while OpenAL plays), and heap allocations per push.
#include "allocation_counter.hpp"
#include "audio_frames.hpp"
#include "corvane/cv/corvane.hpp"
#include "signal.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace openal_test;
using namespace vesk::corvane::cv;

// Each measurement builds its sine frames first, opens a fresh store from the first of them, then
// pushes them all from the calling thread. Clocks or the allocation counter bracket only the push
// loop, so synthesis, opening the device and draining stay out of the figures. Results are printed
// only; no goal decides the exit status.
constexpr int rate = 48000;

// User plus system time; who picks the calling thread or the whole process. Only differences
// between two readings are meaningful.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<frame_ptr> tone_frames(int channels, int blocks, int block_samples) {
    const std::vector<tone> tones(std::size_t(channels), tone{440, 0.3});
    return audio_frames(sine_wave(blocks * block_samples, rate, tones), rate, channels, block_samples);
}

// Exits the program when the store cannot be made or initialised, so callers use the result
// unchecked.
store_ptr open_store(const frame_ptr& sample) {
    store_ptr store = create_store(std::string("openal:"), sample);
    if (!store || !store->init()) {
        std::fprintf(stderr, "no OpenAL device\n");
        std::exit(1);
    }
    return store;
}

void measure_producer(int channels) {
    // 48000 / 50 = 960 samples a block, and 500 blocks make 480000 samples, the 10 s.
    const std::vector<frame_ptr> frames = tone_frames(channels, 500, rate / 50);
    const store_ptr store = open_store(frames.front());
    const auto start = std::chrono::steady_clock::now();
    const double thread_start = cpu_seconds(RUSAGE_THREAD);
    const double process_start = cpu_seconds(RUSAGE_SELF);
    for (const frame_ptr& frame : frames) store->push(frame);
    // Read before complete(), so waiting for the end of playback is not counted as pushing.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double thread = cpu_seconds(RUSAGE_THREAD) - thread_start;
    const double process = cpu_seconds(RUSAGE_SELF) - process_start;
    store->complete();
    std::printf(
        "%d channels, 10 s in 20 ms blocks: pushes took %.2f s; pushing thread CPU %.4f s = %.3f%% of one core"
        " (whole process, OpenAL's mixer included: %.3f s)\n",
        channels, wall, thread, 100 * thread / wall, process);
}

void measure_allocations(int channels) {
    const int pushes = 300;
    // 48000 / 500 = 96 samples, so these blocks last 2 ms and 300 of them only 0.6 s.
    const std::vector<frame_ptr> frames = tone_frames(channels, pushes, rate / 500);
    const store_ptr store = open_store(frames.front());
    start_counting_allocations();
    for (const frame_ptr& frame : frames) store->push(frame);
    const long allocations = stop_counting_allocations();
    store->flush();
    std::printf("%d channels: %.2f allocations per push (%ld in %d pushes)\n", channels, double(allocations) / pushes,
                allocations, pushes);
}

}  // namespace

int main() {
    // The wave writer unless the caller chose a device.
    setenv("ALSOFT_CONF", OPENAL_BENCH_CONF, 0);
    for (int channels : {2, 6}) measure_producer(channels);
    for (int channels : {1, 2, 4, 6}) measure_allocations(channels);
    return 0;
}
