// Decoding a 4096 x 2048 run-length picture, written by ImageMagick from a
// plasma fractal, through the hdr module, against stb_image's stbi_loadf on
// the same file and against reading the file's bytes alone.
#include "brevane/pool.hpp"
#include "tessane/tessane.hpp"

#include "stb_image_peer.hpp"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace ts = vesk::tessane::ts;

namespace {

boost::filesystem::path picture_file;

void hdr_module(benchmark::State& state) {
    for (auto _ : state) {
        const ts::picture_ptr picture = ts::load(picture_file);
        if (!picture) state.SkipWithError("the hdr module loaded nothing");
        benchmark::DoNotOptimize(picture.get());
    }
}

// The same with the pool emptied each time, so that the picture's pages are
// faulted in afresh, as they are for stbi_loadf's malloc.
void hdr_module_cold_pool(benchmark::State& state) {
    for (auto _ : state) {
        vesk::brevane::pool::trim();
        const ts::picture_ptr picture = ts::load(picture_file);
        if (!picture) state.SkipWithError("the hdr module loaded nothing");
        benchmark::DoNotOptimize(picture.get());
    }
}

void stb_image(benchmark::State& state) {
    for (auto _ : state) {
        int width = 0, height = 0, components = 0;
        float* floats = stbi_loadf(picture_file.c_str(), &width, &height, &components, 3);
        if (floats == nullptr) state.SkipWithError(stbi_failure_reason());
        benchmark::DoNotOptimize(floats);
        stbi_image_free(floats);
    }
}

void read_bytes(benchmark::State& state) {
    std::vector<char> bytes(boost::filesystem::file_size(picture_file));
    for (auto _ : state) {
        std::FILE* file = std::fopen(picture_file.c_str(), "rb");
        const std::size_t got = file != nullptr ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
        if (file != nullptr) std::fclose(file);
        if (got != bytes.size()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Keeps each benchmark's time per iteration, in milliseconds, for the ratios.
class recording_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("corvane-hdr-bench-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    picture_file = dir / "plasma-4096x2048.hdr";
    const std::string command = "convert -seed 1 -size 4096x2048 plasma:fractal '" + picture_file.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make the picture: %s\n", command.c_str());
        return 1;
    }
    std::printf("%s: %ju bytes\n", picture_file.filename().c_str(),
                static_cast<std::uintmax_t>(boost::filesystem::file_size(picture_file)));

    benchmark::RegisterBenchmark("hdr_module", hdr_module)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("hdr_module_cold_pool", hdr_module_cold_pool)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stbi_loadf", stb_image)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read_bytes", read_bytes)->Unit(benchmark::kMillisecond);
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    boost::filesystem::remove_all(dir);

    const auto& ms = reporter.milliseconds;
    if (ms.count("stbi_loadf") != 0) {
        for (const char* ours : {"hdr_module", "hdr_module_cold_pool"})
            if (ms.count(ours) != 0)
                std::printf("%s is %.2fx as fast as stbi_loadf\n", ours, ms.at("stbi_loadf") / ms.at(ours));
    }
    if (ms.count("read_bytes") != 0 && ms.count("hdr_module") != 0)
        std::printf("hdr_module takes %.2fx the time of reading the bytes\n", ms.at("hdr_module") / ms.at("read_bytes"));
    return 0;
}
