// Generating the 256-cube falloff volume against a memset of as many bytes, in
// one run; prints how many memsets one volume costs.
#include "falloff_plugin.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace ts = vesk::tessane::ts;

namespace {

constexpr int edge = 256;
constexpr int volume_bytes = edge * edge * edge;  // 256 is a multiple of 4: no row padding

void falloff_volume(benchmark::State& state) {
    const auto plugin = falloff::plugin();
    if (!plugin) {
        state.SkipWithError("no falloff module");
        return;
    }
    const std::string name = std::to_string(edge) + ".falloff";
    for (auto _ : state) {
        ts::picture_ptr volume = plugin->load(name);
        benchmark::DoNotOptimize(volume->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * volume_bytes);
}

void memset_same_bytes(benchmark::State& state) {
    unsigned char* buffer = vesk::brevane::pool::realloc(nullptr, volume_bytes);
    std::memset(buffer, 0, volume_bytes);  // fault the pages in once, as a reused pool block is
    int value = 0;
    for (auto _ : state) {
        std::memset(buffer, ++value & 0xFF, volume_bytes);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    vesk::brevane::pool::free(buffer);
    state.SetBytesProcessed(state.iterations() * volume_bytes);
}

// Keeps the time per iteration of each benchmark besides printing as usual.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    double time_of(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    // Medians of several runs: the ratio should not hang on one noisy run.
    for (auto* registered : {benchmark::RegisterBenchmark("falloff_volume_256", falloff_volume),
                             benchmark::RegisterBenchmark("memset_256_cubed_bytes", memset_same_bytes)})
        registered->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double generate = reporter.time_of("falloff_volume_256");
    const double fill = reporter.time_of("memset_256_cubed_bytes");
    if (generate > 0 && fill > 0) std::printf("falloff volume / memset of the same bytes: %.2fx (goal: at most 3x)\n", generate / fill);
    return 0;
}
