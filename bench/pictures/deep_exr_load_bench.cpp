// Loading an 8192x4096 RGBA half OpenEXR file with its alpha (?pixel=native:
// an r32g32b32a32f picture) through ts::load, on one thread and on eight
// (ts::set_threads), against oiiotool reading the same file on as many
// threads into its null output, and oiiotool's start-up alone. Interleaved
// rounds; medians. Goal: faster than oiiotool on one thread and on eight.
//
// Usage: deep_exr_load_bench [ROUNDS [DIRECTORY]]   (5, /dev/shm or the temporary directory)
#include "tessane/tessane.hpp"

#include "interleaved.hpp"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ts = vesk::tessane::ts;

// Has oiiotool write a test picture into a scratch directory, times five cases over it in rounds,
// removes the directory and compares the medians. Cases report success as a bool: the loads
// through load_on, the oiiotool runs through the exit status that shell checks. A case that fails
// once has no median, so a comparison needing it counts as missed. The exit status is 0 only when
// both thread counts meet their goal.
int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; the lower bound then still leaves one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const boost::filesystem::path shm("/dev/shm");
    const boost::filesystem::path base = argc > 2 ? boost::filesystem::path(argv[2])
                                         : boost::filesystem::is_directory(shm) ? shm
                                                                                : boost::filesystem::temp_directory_path();
    // Each % becomes a random hexadecimal digit, which keeps runs at the same time apart.
    const boost::filesystem::path dir = base / boost::filesystem::unique_path("corvane-deep-exr-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const std::string file = (dir / "rgba.exr").string();
    const auto shell = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    if (!shell("oiiotool --pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:bottomright=1,1,1,0 "
               "8192x4096 4 --premult -d half -o '" + file + "'")) {
        std::fprintf(stderr, "oiiotool could not make the picture\n");
        return 1;
    }
    std::printf("8192x4096 RGBA half, zip, %ju bytes, in %s\n",
                static_cast<std::uintmax_t>(boost::filesystem::file_size(file)), base.c_str());
    const std::string native = file + "?pixel=native";
    // The thread count is a global setting, so it goes back to 1 before the next case. Checking
    // the format makes a load that fell back to another pixel format fail instead of being timed
    // as if equal.
    const auto load_on = [&](int threads) {
        ts::set_threads(threads);
        const ts::picture_ptr picture = ts::load(native);
        ts::set_threads(1);
        return picture && picture->format->pixel_format == L"r32g32b32a32f";
    };
    const std::string null_output = (dir / "out.null").string();
    const auto ms = bench::interleaved_medians(
        {{"ts::load, 1 thread", [&] { return load_on(1); }},
         {"ts::load, 8 threads", [&] { return load_on(8); }},
         {"oiiotool --threads 1", [&] { return shell("oiiotool --threads 1 '" + file + "' -o '" + null_output + "'"); }},
         {"oiiotool --threads 8", [&] { return shell("oiiotool --threads 8 '" + file + "' -o '" + null_output + "'"); }},
         {"oiiotool start-up (--help)", [&] { return shell("oiiotool --help"); }}},
        rounds);
    // With an error code, remove_all reports failure without throwing, so the results are still
    // printed.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(dir, ignored);
    std::printf("\n");
    // With at_most false the ratio is peer over ours: 300 ms against our 200 ms gives 1.50x, which
    // meets 1.0.
    bool met = bench::report_ratio(ms, "ts::load, 1 thread", "oiiotool --threads 1", 1.0, false, "faster than");
    // &= does not short-circuit, so this line is printed even when the first goal was missed.
    met &= bench::report_ratio(ms, "ts::load, 8 threads", "oiiotool --threads 8", 1.0, false, "faster than");
    if (ms.count("oiiotool start-up (--help)") && ms.count("ts::load, 1 thread") && ms.count("ts::load, 8 threads")) {
        const double startup = ms.at("oiiotool start-up (--help)");
        // For information only, outside the goal: 350 ms with 50 ms of start-up against our 200 ms
        // gives 1.50x, not 1.75x.
        std::printf("without oiiotool's start-up: %.2fx on 1 thread, %.2fx on 8\n",
                    (ms.at("oiiotool --threads 1") - startup) / ms.at("ts::load, 1 thread"),
                    (ms.at("oiiotool --threads 8") - startup) / ms.at("ts::load, 8 threads"));
    }
    return met ? 0 : 1;
}
