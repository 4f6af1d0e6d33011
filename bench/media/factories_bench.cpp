// A warm create_input: modules scanned and loaded, so a call costs a query of
// the cached registry, one plug-in object and the input it makes.
#include "corvane/cv/corvane.hpp"

#include <benchmark/benchmark.h>

namespace cv = vesk::corvane::cv;

namespace {

void warm_create_input(benchmark::State& state) {
    if (!cv::create_input(std::string("template:"))) {
        state.SkipWithError("no module serves template:");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(cv::create_input(std::string("template:")));
}
BENCHMARK(warm_create_input);

void frame_copy(benchmark::State& state) {
    const cv::frame_ptr frame(new cv::frame_type);
    for (auto _ : state) {
        cv::frame_type copy(*frame);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(frame_copy);

}  // namespace

BENCHMARK_MAIN();
