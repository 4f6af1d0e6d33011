// Discovery with many manifests: the six modules of the build alone, against
// the same with 10 000 more manifests in the search path (extensions and
// schemes of their own, and copies of the hdr manifest at a missing library,
// of lower merit). Measured, per manifest: a cold scan (no discovery cache
// yet: every manifest is read, and the cache written), a warm one (a program
// that finds the cache: what the previous scan of these directories left in
// memory is forgotten first) and a rescan with none changed (kept in memory);
// then a warm create_input of the synthetic clip and a warm ts::load of a
// small falloff volume. Each round starts from an empty cache directory
// (XDG_CACHE_HOME). The two search paths take turns, round after round;
// figures are medians. The manifests are left to age past the second in which
// any scan reads a manifest again (its times may not have moved yet), as
// installed ones are.
//
// Usage: discovery_bench [ROUNDS]   (5 by default)
#include "brevane/brevane.hpp"
// The framework's own records, which the installed headers leave out.
#include "brevane/manifest.hpp"
#include "brevane/module.hpp"
#include "brevane/registry.hpp"
#include "corvane/cv/corvane.hpp"
#include "tessane/tessane.hpp"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace bv = vesk::brevane;
namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;

namespace {

constexpr int extra_manifests = 10000;
constexpr int calls = 2000;

void write_manifests(const boost::filesystem::path& dir) {
    for (int i = 0; i < extra_manifests; ++i) {
        const std::string n = std::to_string(i);
        const std::string accepts = i % 4 == 0 ? ".hdr" : i % 4 == 1 ? "scheme" + n + ":" : ".ext" + n + " .alt" + n;
        std::ofstream((dir / ("extra" + n + ".brevane")).string())
            << "library = missing" << n << ".so\ntype = " << (i % 2 == 0 ? "tessane" : "corvane")
            << "\nroles = input\naccepts = " << accepts << "\nmerit = 50\nabi = " << bv::abi_version << "\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

// The least a scan that looks at each manifest's file costs: listing the
// directory and one fstatat a name, what the warm scan is measured against.
double list_and_stat(const boost::filesystem::path& dir) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return 0;
    int found = 0;
    struct stat status {};
    while (dirent* entry = readdir(listing)) found += fstatat(dirfd(listing), entry->d_name, &status, 0) == 0;
    closedir(listing);
    return found;
}

template <typename F>
double microseconds_per_call(int count, F f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("corvane-discovery-bench-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    write_manifests(dir);
    auto& registry = bv::registry::instance();
    const std::vector<std::string> built = {bv::registry::default_directory()};
    const std::vector<std::string> crowded = {dir.string(), bv::registry::default_directory()};

    std::map<std::string, std::vector<double>> times;
    const std::string crowded_label = std::to_string(extra_manifests) + " more manifests";
    for (int round = 0; round < rounds; ++round) {
        const boost::filesystem::path cache = dir / ("cache-" + std::to_string(round));
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        for (const auto* paths : {&built, &crowded}) {
            const std::string label = paths == &built ? "six modules" : crowded_label;
            // The other search path's scan forgot these manifests, and the cache is empty.
            const double cold = microseconds_per_call(1, [&] { registry.set_search_paths(*paths); });
            const auto listed = static_cast<double>(registry.modules().size());
            times["cold scan (no cache), per manifest, " + label].push_back(cold / listed);
            registry.set_search_paths({});
            times["warm scan (from the cache), per manifest, " + label].push_back(
                microseconds_per_call(1, [&] { registry.set_search_paths(*paths); }) / listed);
            if (paths == &crowded)
                times["listing and fstatat alone, per manifest, " + label].push_back(
                    microseconds_per_call(1, [&] { benchmark::DoNotOptimize(list_and_stat(dir)); }) / extra_manifests);
            times["rescan, none changed, per manifest, " + label].push_back(
                microseconds_per_call(5, [&] { registry.rescan(); }) / listed);
            if (!cv::create_input(std::string("template:")) || !ts::load("8.falloff")) {
                std::fprintf(stderr, "the built modules do not serve template: and 8.falloff\n");
                return 1;
            }
            times["create_input(template:), " + label].push_back(
                microseconds_per_call(calls, [] { benchmark::DoNotOptimize(cv::create_input(std::string("template:"))); }));
            times["ts::load(8.falloff), " + label].push_back(
                microseconds_per_call(calls, [] { benchmark::DoNotOptimize(ts::load("8.falloff")); }));
        }
    }
    registry.reset_search_paths();
    boost::filesystem::remove_all(dir);

    std::map<std::string, double> us;
    for (auto& [name, values] : times) {
        us[name] = median(values);
        std::printf("%-64s %9.2f us\n", name.c_str(), us[name]);
    }
    std::printf("\n");
    bool met = true;
    for (const char* what : {"create_input(template:)", "ts::load(8.falloff)"}) {
        const double ratio = us[std::string(what) + ", " + crowded_label] / us[std::string(what) + ", six modules"];
        const bool ok = ratio <= 2.0;
        met &= ok;
        std::printf("warm %s with %s takes %.2fx its time with six modules (goal at most 2x): %s\n", what,
                    crowded_label.c_str(), ratio, ok ? "met" : "MISSED");
    }
    const double warm = us["warm scan (from the cache), per manifest, " + crowded_label];
    const double cold = us["cold scan (no cache), per manifest, " + crowded_label];
    std::printf("a scan of %d manifests: cold %.2f us per manifest, warm %.2f us (%.1fx faster; goal at most 3 us): %s\n",
                extra_manifests + 6, cold, warm, cold / warm, warm <= 3.0 ? "met" : "MISSED");
    const double floor = us["listing and fstatat alone, per manifest, " + crowded_label];
    std::printf("the warm scan takes %.2fx the directory's listing and an fstatat a manifest alone (%.2f us)\n",
                warm / floor, floor);
    std::printf("a rescan of %d unchanged manifests takes %.2f us per manifest\n", extra_manifests + 6,
                us["rescan, none changed, per manifest, " + crowded_label]);
    met &= warm <= 3.0;
    return met ? 0 : 1;
}
