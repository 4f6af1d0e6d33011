#pragma once
// Timing a program's cases against their peers and limits in one run: every
// case runs once per round, round after round, so that a machine that speeds
// up or slows down meanwhile favours none, and none is timed cache-hot in a
// tight loop of its own. Each figure is the median over the rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct timed_case {
    std::string name;
    std::function<bool()> run;  // false when the case failed
};

// Median milliseconds of each case; a case that failed once is left out.
inline std::map<std::string, double> interleaved_medians(const std::vector<timed_case>& cases, int rounds) {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, bool> failed;
    for (int round = 0; round < rounds; ++round)
        for (const timed_case& c : cases) {
            if (failed[c.name]) continue;
            const auto begin = std::chrono::steady_clock::now();
            const bool ok = c.run();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", c.name.c_str());
                failed[c.name] = true;
                continue;
            }
            times[c.name].push_back(ms);
        }
    std::map<std::string, double> medians;
    for (auto& [name, values] : times) {
        if (failed[name] || values.empty()) continue;
        std::sort(values.begin(), values.end());
        medians[name] = values[values.size() / 2];
        std::printf("%-40s %10.2f ms  (median of %zu)\n", name.c_str(), medians[name], values.size());
    }
    return medians;
}

// Prints "ours / peer" with the goal; answers whether the goal was met.
// For a goal of "at most", pass at_most true.
inline bool report_ratio(const std::map<std::string, double>& ms, const std::string& ours, const std::string& peer,
                         double goal, bool at_most, const char* how) {
    if (ms.count(ours) == 0 || ms.count(peer) == 0) {
        std::printf("%s / %s: not measured\n", ours.c_str(), peer.c_str());
        return false;
    }
    const double ratio = at_most ? ms.at(ours) / ms.at(peer) : ms.at(peer) / ms.at(ours);
    const bool met = at_most ? ratio <= goal : ratio >= goal;
    std::printf("%s %s %s: %.2fx (goal %s %.2fx): %s\n", ours.c_str(), how, peer.c_str(), ratio,
                at_most ? "at most" : "at least", goal, met ? "met" : "MISSED");
    return met;
}

}  // namespace bench
