// Decoding run-length Radiance pictures through the hdr module, against
// stb_image's stbi_loadf on the same files and against writing the output's
// bytes once (a memset of a buffer of the picture's size whose pages are
// already in, the least a decoder can cost). Cases run interleaved, round
// after round; figures are medians.
//
//   4096 x 2048  written by ImageMagick from a plasma fractal: one thread
//                against stbi_loadf, and reading the file's bytes alone
//   8192 x 4096  the plasma tiled, loaded again and again: one thread against
//                the memset of its 384 MiB of floats
//   16384 x 8192 the same on 8 threads (ts::set_threads) against stbi_loadf
//
// Usage: hdr_bench [ROUNDS]   (5 by default)
#include "brevane/pool.hpp"
#include "tessane/tessane.hpp"

#include "interleaved.hpp"
#include "warm_buffer.hpp"
#include "rgbe_writer.hpp"
#include "stb_image_peer.hpp"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ts = vesk::tessane::ts;

namespace {

bool load_with(const boost::filesystem::path& file, int threads) {
    ts::set_threads(threads);
    const ts::picture_ptr picture = ts::load(file);
    benchmark::DoNotOptimize(picture.get());
    return static_cast<bool>(picture);
}

bool stb_load(const boost::filesystem::path& file) {
    int width = 0, height = 0, components = 0;
    float* floats = stbi_loadf(file.c_str(), &width, &height, &components, 3);
    benchmark::DoNotOptimize(floats);
    stbi_image_free(floats);
    return floats != nullptr;
}

bool read_bytes(const boost::filesystem::path& file, std::vector<char>& bytes) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    const std::size_t got = in != nullptr ? std::fread(bytes.data(), 1, bytes.size(), in) : 0;
    if (in != nullptr) std::fclose(in);
    benchmark::DoNotOptimize(bytes.data());
    return got == bytes.size();
}

std::uintmax_t bytes_in(const boost::filesystem::path& file) { return boost::filesystem::file_size(file); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("corvane-hdr-bench-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const boost::filesystem::path small = dir / "plasma-4096x2048.hdr";
    const std::string command = "convert -seed 1 -size 4096x2048 plasma:fractal '" + small.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make the picture: %s\n", command.c_str());
        return 1;
    }
    const boost::filesystem::path large = dir / "plasma-8192x4096.hdr";
    const boost::filesystem::path huge = dir / "plasma-16384x8192.hdr";
    {
        int width = 0, height = 0, components = 0;
        std::unique_ptr<float, void (*)(void*)> tile(stbi_loadf(small.c_str(), &width, &height, &components, 3),
                                                     stbi_image_free);
        if (!tile || !bench::write_tiled_hdr(large.string(), tile.get(), width, height, 8192, 4096) ||
            !bench::write_tiled_hdr(huge.string(), tile.get(), width, height, 16384, 8192)) {
            std::fprintf(stderr, "could not write the tiled pictures\n");
            return 1;
        }
    }
    for (const auto& file : {small, large, huge})
        std::printf("%s: %ju bytes\n", file.filename().c_str(), static_cast<std::uintmax_t>(bytes_in(file)));

    std::vector<char> small_bytes(bytes_in(small));
    const auto first = bench::interleaved_medians(
        {{"hdr 4096x2048, 1 thread", [&] { return load_with(small, 1); }},
         {"stbi_loadf 4096x2048", [&] { return stb_load(small); }},
         {"read the 4096x2048 file", [&] { return read_bytes(small, small_bytes); }}},
        rounds);
    vesk::brevane::pool::trim();
    bench::warm_buffer large_output(std::size_t{8192} * 4096 * 12);
    const auto second = bench::interleaved_medians(
        {{"hdr 8192x4096, 1 thread", [&] { return load_with(large, 1); }},
         {"hdr 8192x4096, 8 threads", [&] { return load_with(large, 8); }},
         {"memset 8192x4096 floats, warm", [&] { return large_output.fill(); }}},
        rounds);
    vesk::brevane::pool::trim();
    const auto third = bench::interleaved_medians(
        {{"hdr 16384x8192, 8 threads", [&] { return load_with(huge, 8); }},
         {"stbi_loadf 16384x8192", [&] { return stb_load(huge); }}},
        std::max(1, rounds / 2));
    ts::set_threads(1);
    boost::filesystem::remove_all(dir);

    std::printf("\n");
    bool met = bench::report_ratio(first, "hdr 4096x2048, 1 thread", "stbi_loadf 4096x2048", 15, false, "is faster than");
    std::printf("(hdr 4096x2048, 1 thread takes %.2fx the time of reading the file)\n",
                first.count("read the 4096x2048 file") != 0 && first.count("hdr 4096x2048, 1 thread") != 0
                    ? first.at("hdr 4096x2048, 1 thread") / first.at("read the 4096x2048 file")
                    : 0.0);
    met &= bench::report_ratio(second, "hdr 8192x4096, 1 thread", "memset 8192x4096 floats, warm", 2, true, "takes the time of");
    bench::report_ratio(second, "hdr 8192x4096, 8 threads", "memset 8192x4096 floats, warm", 2, true, "takes the time of");
    met &= bench::report_ratio(third, "hdr 16384x8192, 8 threads", "stbi_loadf 16384x8192", 25, false, "is faster than");
    return met ? 0 : 1;
}
