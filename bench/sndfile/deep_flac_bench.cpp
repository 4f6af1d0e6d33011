// 24-bit 96 kHz stereo FLAC to WAV at its own depth: corvane copy (the
// sndfile module's input and store, pcm32 blocks) against sox doing the same
// (sox in.flac out.wav keeps the 24 bits). Whole runs, start-up included,
// interleaved round after round; the figure is the median.
//
// Usage: deep_flac_bench [MINUTES] [ROUNDS]   (5 minutes, 5 rounds)
#include "interleaved.hpp"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const boost::filesystem::path shm("/dev/shm");
    const boost::filesystem::path dir = (boost::filesystem::is_directory(shm) ? shm : boost::filesystem::temp_directory_path()) /
                                        boost::filesystem::unique_path("corvane-deep-flac-bench-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const std::string in = (dir / "in.flac").string(), ours = (dir / "ours.wav").string(), theirs = (dir / "sox.wav").string();
    // Noise under a tone, so that FLAC has real work to decode.
    const std::string make = "sox -R -n -b 24 -r 96000 -c 2 '" + in + "' synth " + std::to_string(60 * minutes) +
                             " sine 440 sine 660 synth pinknoise mix vol 0.5";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the sound: %s\n", make.c_str());
        return 1;
    }
    std::printf("%d minutes of 24-bit 96 kHz stereo FLAC, %ju bytes, in %s\n", minutes,
                static_cast<std::uintmax_t>(boost::filesystem::file_size(in)), dir.parent_path().c_str());
    const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane copy '" + in + "' '" + ours + "'";
    const auto ms = bench::interleaved_medians(
        {{"corvane copy FLAC -> 24-bit WAV", [&] { return run(corvane); }},
         {"sox FLAC -> 24-bit WAV", [&] { return run("sox '" + in + "' '" + theirs + "'"); }}},
        rounds);
    const bool same =
        run("bash -c \"cmp -s <(sox '" + ours + "' -t raw -) <(sox '" + theirs + "' -t raw -)\"");
    boost::filesystem::remove_all(dir);
    std::printf("\nsamples %s sox's\n", same ? "equal" : "DIFFER from");
    const bool met = bench::report_ratio(ms, "corvane copy FLAC -> 24-bit WAV", "sox FLAC -> 24-bit WAV", 1.0, true,
                                         "takes the time of");
    return met && same ? 0 : 1;
}
