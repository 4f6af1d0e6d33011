// Copying a WAV file to WAV through corvane copy (the sndfile module's input
// and store), at 25 and at 1000 frames a second, against cp of the same file;
// and against cp followed by sync of the copy, as the store flushes a file to
// the disk before it takes the target's place. Also FLAC to WAV (the same
// sound, encoded by sox) against the ffmpeg command (goal: no slower).
// Each figure is the median of whole runs, start-up included, interleaved
// round after round.
//
// Usage: sndfile_copy_bench [MINUTES] [ROUNDS]   (5 minutes of 48 kHz stereo, 7 rounds)
#include "interleaved.hpp"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // In memory where the system has it, so that the disk's own speed and the
    // store's flush to it do not drown what the programs do.
    const boost::filesystem::path shm("/dev/shm");
    const boost::filesystem::path dir = (boost::filesystem::is_directory(shm) ? shm : boost::filesystem::temp_directory_path()) /
                                        boost::filesystem::unique_path("corvane-sndfile-bench-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    const std::string make = "sox -n -b 16 -r 48000 -c 2 '" + in + "' synth " + std::to_string(60 * minutes) +
                             " sine 440 sine 660 vol 0.5";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the sound: %s\n", make.c_str());
        return 1;
    }
    const std::string flac = (dir / "in.flac").string();
    if (std::system(("sox '" + in + "' '" + flac + "'").c_str()) != 0) {
        std::fprintf(stderr, "could not encode the FLAC file\n");
        return 1;
    }
    std::printf("%d minutes of 48 kHz stereo, %ju bytes, in %s\n", minutes,
                static_cast<std::uintmax_t>(boost::filesystem::file_size(in)), dir.parent_path().c_str());
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane copy '";
    const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    const auto ms = bench::interleaved_medians(
        {{"corvane copy, 25 fps", [&] { return run(corvane + in + "' '" + out + "'"); }},
         {"corvane copy, 1000 fps", [&] { return run(corvane + in + "?fps=1000' '" + out + "'"); }},
         {"corvane copy FLAC to WAV", [&] { return run(corvane + flac + "' '" + out + "'"); }},
         {"ffmpeg FLAC to WAV", [&] { return run("ffmpeg -loglevel error -y -i '" + flac + "' '" + out + "'"); }},
         {"cp", [&] { return run("cp '" + in + "' '" + out + "'"); }},
         {"cp, then sync of the copy", [&] { return run("cp '" + in + "' '" + out + "' && sync '" + out + "'"); }}},
        rounds);
    boost::filesystem::remove_all(dir);
    std::printf("\n");
    bool met = bench::report_ratio(ms, "corvane copy, 1000 fps", "corvane copy, 25 fps", 1.5, true, "takes the time of");
    met &= bench::report_ratio(ms, "corvane copy, 25 fps", "cp", 1.3, true, "takes the time of");
    bench::report_ratio(ms, "corvane copy, 25 fps", "cp, then sync of the copy", 1.3, true, "takes the time of");
    met &= bench::report_ratio(ms, "corvane copy FLAC to WAV", "ffmpeg FLAC to WAV", 1.0, true, "takes the time of");
    return met ? 0 : 1;
}
