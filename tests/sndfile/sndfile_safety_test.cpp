// Nothing lost: `corvane copy` into sound files that fail part-way, on a full
// disk, and under SIGINT and SIGTERM. A failed or interrupted copy leaves the
// target as it was and no temporary file behind.
#include "sound_files.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sf = sound_files;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct failing_copy {
    const char* what;
    const char* setup;   // shell commands run in the scratch directory first
    const char* copy;    // arguments of corvane
    const char* target;  // a regular file that must be as it was, or null
    const char* reason;  // part of the one-line error
};

TEST(sndfile_safety, failed_copies_leave_the_target_as_it_was) {
    ASSERT_TRUE(sf::sox("-n -r 96000 -c 2 -b 16 r96.wav synth 0.5 sine 440"));
    ASSERT_TRUE(sf::sox("-n -r 8000 -c 1 -b 16 a.wav synth 0.1 sine 300"));
    const std::vector<failing_copy> table = {
        // HTK is mono only, and only libsndfile writes it. (An MP3 or Opus
        // libsndfile refuses at 96 kHz goes to the ffmpeg module, which resamples.)
        {"format refuses the layout", "cp a.wav victim.htk", "copy r96.wav victim.htk", "victim.htk", "96000 Hz"},
        {"frames without audio", "cp a.wav precious.wav", "copy template: precious.wav", "precious.wav",
         "refused frame 0"},
        {"symlink to a full device", "ln -sf /dev/full full.wav", "copy a.wav full.wav", nullptr,
         "No space left on device"},
    };
    for (const failing_copy& row : table) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(std::system(("cd '" + sf::scratch() + "' && " + row.setup).c_str()), 0);
        const std::string before = row.target ? sf::file_bytes(sf::path(row.target)) : "";
        const sf::run_result run = sf::corvane(row.copy);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_TRUE(contains(run.errors, row.reason)) << run.errors;
        if (row.target) {
            EXPECT_EQ(sf::file_bytes(sf::path(row.target)), before);
        }
        EXPECT_EQ(sf::leftover_files(), std::vector<std::string>{});
    }
    struct stat link {};
    ASSERT_EQ(::lstat(sf::path("full.wav").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the symlink itself stays";
}

TEST(sndfile_safety, a_good_copy_replaces_the_target_keeping_its_permissions) {
    ASSERT_TRUE(sf::sox("-n -r 8000 -c 1 -b 16 tone.wav synth 0.3 sine 300"));
    sf::write_bytes(sf::path("kept_mode.wav"), "older");
    ASSERT_EQ(::chmod(sf::path("kept_mode.wav").c_str(), 0640), 0);
    const sf::run_result run = sf::corvane("copy tone.wav kept_mode.wav");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(sf::read(sf::path("kept_mode.wav")).samples == sf::read(sf::path("tone.wav")).samples);
    struct stat status {};
    ASSERT_EQ(::stat(sf::path("kept_mode.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(sf::leftover_files(), std::vector<std::string>{});
}

// A small filesystem of its own when the test may mount one (tmpfs), else a
// file size limit on the tool (ulimit -f), which fails its writes alike.
TEST(sndfile_safety, a_full_disk_is_named_and_leaves_nothing_partial) {
    ASSERT_TRUE(sf::sox("-n -r 48000 -c 2 -b 16 long.wav synth 3 sine 440"));  // 576 KB
    const std::string small = sf::path("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    const bool mounted = std::system(("mount -t tmpfs -o size=256k tmpfs '" + small + "' 2>/dev/null").c_str()) == 0;
    sf::write_bytes(small + "/out.wav", "the older output");
    const std::string limit = mounted ? "" : "ulimit -f 256 &&";
    const sf::run_result run = sf::corvane("copy long.wav small/out.wav", limit);
    const std::string after = sf::file_bytes(small + "/out.wav");
    const std::string listing = [&] {
        std::string names;
        FILE* pipe = ::popen(("ls -A '" + small + "'").c_str(), "r");
        char line[256];
        while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) names += line;
        if (pipe != nullptr) ::pclose(pipe);
        return names;
    }();
    if (mounted) std::system(("umount '" + small + "'").c_str());
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_TRUE(contains(run.errors, mounted ? "No space left on device" : "File too large")) << run.errors;
    EXPECT_EQ(after, "the older output");
    EXPECT_EQ(listing, "out.wav\n");
}

// Runs corvane with the arguments in the scratch directory, standard error
// to errors; answers its process id once the store's new file exists, or -1.
pid_t start_long_copy(const char* input, const char* output, const std::string& errors) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(sf::scratch().c_str()) != 0) ::_exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen(errors.c_str(), "w", stderr);
        ::execl(CORVANE_BIN_DIR "/corvane", "corvane", "copy", input, output, nullptr);
        ::_exit(127);
    }
    for (int wait = 0; child > 0 && wait < 20000; ++wait) {
        if (sf::writes_new_file(child)) return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

TEST(sndfile_safety, an_input_cut_short_during_the_copy_fails_it) {
    ASSERT_TRUE(sf::sox("-n -r 8000 -c 1 -b 16 cut.wav synth 120 sine 300"));
    sf::write_bytes(sf::path("from_cut.wav"), "the older output");
    const std::string errors = sf::path("cut.err");
    const pid_t child = start_long_copy("cut.wav?fps=8000", "from_cut.wav", errors);
    ASSERT_GT(child, 0) << "the store never made its file";
    ASSERT_EQ(::truncate(sf::path("cut.wav").c_str(), 44 + 2 * 8000), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string message = sf::file_bytes(errors);
    EXPECT_TRUE(contains(message, "gave 0 of the 1 samples of frame")) << message;
    EXPECT_EQ(sf::file_bytes(sf::path("from_cut.wav")), "the older output");
    EXPECT_EQ(sf::leftover_files(), std::vector<std::string>{});
}

// The signal comes while the copy runs: once the store's new file exists.
// One sample per frame makes the copy long enough to be caught in the middle.
TEST(sndfile_safety, sigint_sigterm_and_sighup_stop_at_a_frame_and_change_nothing) {
    ASSERT_TRUE(sf::sox("-n -r 8000 -c 1 -b 16 slow.wav synth 120 sine 300"));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        sf::write_bytes(sf::path("target.wav"), "the older output");
        const std::string errors = sf::path("interrupted.err");
        const pid_t child = start_long_copy("slow.wav?fps=8000", "target.wav", errors);
        ASSERT_GT(child, 0) << "the store never made its file";
        ::kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const std::string message = sf::file_bytes(errors);
        EXPECT_TRUE(contains(message, "interrupted at frame ")) << message;
        EXPECT_TRUE(contains(message, " of 960000")) << message;
        EXPECT_EQ(sf::file_bytes(sf::path("target.wav")), "the older output");
        EXPECT_EQ(sf::leftover_files(), std::vector<std::string>{});
    }
}

// SIGKILL gives the copy no chance to clean up: the new file, without a
// name while it is written, goes with the process.
TEST(sndfile_safety, a_killed_copy_leaves_no_file_beside_the_target) {
    ASSERT_TRUE(sf::sox("-n -r 8000 -c 1 -b 16 killed.wav synth 120 sine 300"));
    sf::write_bytes(sf::path("kill_target.wav"), "the older output");
    const pid_t child = start_long_copy("killed.wav?fps=8000", "kill_target.wav", sf::path("killed.err"));
    ASSERT_GT(child, 0) << "the store never made its file";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(sf::file_bytes(sf::path("kill_target.wav")), "the older output");
    const int probe = ::open(sf::scratch().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system has no O_TMPFILE, so the copy's hidden .part file stays";
    ::close(probe);
    EXPECT_EQ(sf::leftover_files(), std::vector<std::string>{});
}

}  // namespace
