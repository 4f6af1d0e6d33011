// Nothing lost, through the tool, for every module that writes files: a copy
// that fails part-way, or is stopped by SIGTERM or SIGHUP, leaves the target
// (every file of a sequence) as it was and nothing beside it.
#include "new_files.hpp"
#include "shell_run.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = boost::filesystem;

struct target_row {
    const char* output;        // as given to copy, relative to the scratch directory
    const char* directory;     // where its files lie
    std::vector<const char*> files;  // the files there before, each holding its own name
    bool sound;                // written from sound, not pictures
};

const std::vector<target_row>& targets() {
    static const std::vector<target_row> rows = {
        {"out/target.png", "out", {"target.png"}, false},
        {"out/target.exr", "out", {"target.exr"}, false},
        {"out/target.hdr", "out", {"target.hdr"}, false},
        {"out/target.ppm", "out", {"target.ppm"}, false},
        {"out/%02d.png", "out", {"00.png", "01.png", "02.png"}, false},
        {"out/target.mp4", "out", {"target.mp4"}, false},
        {"out/target.mkv", "out", {"target.mkv"}, false},
        {"out/target.wav", "out", {"target.wav"}, true},
    };
    return rows;
}

class nothing_lost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        made = new test_support::scratch_directory;
        const std::string in = made->str();
        // Long enough that a signal sent once the store has its file comes
        // many frames before the end.
        ASSERT_EQ(std::system(("cd '" + in + "' && ffmpeg -v error -f lavfi -i color=c=gray:size=32x32:rate=25 "
                               "-frames:v 3000 -c:v ffv1 long.mkv && "
                               "sox -n -r 8000 -c 1 -b 16 long.wav synth 120 sine 300 && mkdir bad && "
                               "for n in 00 01 02 03; do convert -size 8x8 xc:gray bad/$n.png; done && "
                               "printf 'not a picture' > bad/04.png")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() {
        delete made;
        made = nullptr;
    }

    void SetUp() override {
        fs::remove_all(made->path() / "out");
        fs::create_directory(made->path() / "out");
    }

    static void put_old_files(const target_row& row) {
        for (const char* name : row.files) made->write(std::string(row.directory) + "/" + name, name);
    }
    // Every file as it was, and nothing else in the directory.
    static void expect_old_files(const target_row& row) {
        std::map<std::string, std::string> found, expected;
        for (const auto& entry : fs::directory_iterator(made->path() / row.directory))
            found[entry.path().filename().string()] = test_support::read_file(entry.path().string());
        for (const char* name : row.files) expected[name] = name;
        EXPECT_EQ(found, expected);
    }

    // The tool's exit status (128 + the signal when killed by one).
    static int run(const std::vector<std::string>& arguments, int signal_number = 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(made->str().c_str()) != 0) ::_exit(127);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            std::vector<char*> argv{const_cast<char*>("corvane")};
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(CORVANE_BIN_DIR "/corvane", argv.data());
            ::_exit(127);
        }
        if (signal_number != 0) {
            const std::string where = made->at("out");
            bool writing = false;
            for (int wait = 0; wait < 20000 && !(writing = test_support::writes_new_file(child, where)); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Held still while the signal is sent, so it comes in the middle of the copy.
            ::kill(child, SIGSTOP);
            EXPECT_TRUE(writing) << "the store never made its file";
            ::kill(child, signal_number);
            ::kill(child, SIGCONT);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    static test_support::scratch_directory* made;
};

test_support::scratch_directory* nothing_lost::made = nullptr;

TEST_F(nothing_lost, a_copy_failing_part_way_keeps_every_target) {
    for (const target_row& row : targets()) {
        SCOPED_TRACE(row.output);
        SetUp();
        put_old_files(row);
        // Pictures: the fifth file of the sequence does not load. Sound from pictures: refused at once.
        EXPECT_EQ(run({"copy", "bad/%02d.png", row.output}), 1);
        expect_old_files(row);
    }
}

TEST_F(nothing_lost, sigterm_and_sighup_keep_every_target) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        for (const target_row& row : targets()) {
            SCOPED_TRACE(std::string(row.output) + (signal_number == SIGTERM ? " SIGTERM" : " SIGHUP"));
            SetUp();
            put_old_files(row);
            EXPECT_EQ(run({"copy", row.sound ? "long.wav?fps=8000" : "long.mkv", row.output}, signal_number), 130);
            expect_old_files(row);
        }
    }
}

}  // namespace

// How a copy replaces a file, as the kernel would let the user replace it.
// Rows marked as_root change owners and run the tool as nobody (65534).
struct replacing_row {
    const char* what;
    bool as_root;
    const char* setup;   // shell lines in a fresh directory holding tone.wav
    const char* copy;    // the command, $CORVANE the tool (or $AS_NOBODY $CORVANE)
    int status;
    const char* error;   // part of standard error, or ""
    const char* check;   // a shell line whose output must be "ok"
};

TEST(replacing_files, as_the_kernel_would_let_the_user) {
    const std::string name_244(240, 'n');
    const std::vector<replacing_row> rows = {
        {"a symlink another user owns in a sticky world-writable directory is not followed", true,
         "mkdir -m 1777 sticky && echo important > victim.wav && ln -s ../victim.wav sticky/out.wav && "
         "chown -h 65534:65534 sticky/out.wav",
         "$CORVANE copy tone.wav sticky/out.wav", 1,
         "is a symlink another user owns in the sticky world-writable directory",
         "[ \"$(cat victim.wav)\" = important ] && [ -L sticky/out.wav ] && echo ok"},
        {"the link's owner follows it", true,
         "mkdir -m 1777 sticky && echo old > mine.wav && chmod 666 mine.wav && ln -s ../mine.wav sticky/out.wav && "
         "chown -h 65534:65534 sticky/out.wav && chmod 777 .",
         "$AS_NOBODY $CORVANE copy tone.wav sticky/out.wav", 0, "",
         "[ -L sticky/out.wav ] && soxi -s mine.wav | grep -qx 2400 && echo ok"},
        {"owner, group and setuid are kept when the writer may keep them", true,
         "echo old > owned.wav && chown 65534:65534 owned.wav && chmod 6750 owned.wav",
         "$CORVANE copy tone.wav owned.wav", 0, "",
         "[ \"$(stat -c '%u:%g %a' owned.wav)\" = '65534:65534 6750' ] && soxi -s owned.wav | grep -qx 2400 && echo ok"},
        {"setuid and setgid go when the owner cannot be kept", true,
         "chmod 777 . && echo old > root.wav && chmod 6777 root.wav",
         "$AS_NOBODY $CORVANE copy tone.wav root.wav", 0, "",
         "[ \"$(stat -c '%u:%g %a' root.wav)\" = '65534:65534 777' ] && echo ok"},
        {"a writable file in a directory the user cannot write to is refused naming the directory", true,
         "chmod 755 . && mkdir -m 755 closed && echo old > closed/target.wav && chmod 666 closed/target.wav",
         "$AS_NOBODY $CORVANE copy tone.wav closed/target.wav", 1,
         "cannot create a file in its directory 'closed': Permission denied",
         "[ \"$(cat closed/target.wav)\" = old ] && [ \"$(ls -A closed)\" = target.wav ] && echo ok"},
        {"a file with several hard links is refused", false, "echo old > linked.wav && ln linked.wav other.wav",
         "$CORVANE copy tone.wav linked.wav", 1, "'linked.wav' has 2 hard links",
         "[ \"$(cat other.wav)\" = old ] && [ \"$(cat linked.wav)\" = old ] && echo ok"},
        {"a symlink loop is refused", false, "ln -s loop.wav loop.wav", "$CORVANE copy tone.wav loop.wav", 1,
         "Too many levels of symbolic links", "[ -L loop.wav ] && echo ok"},
        {"a name of 244 bytes is written", false, "echo old > NAME.wav",
         "$CORVANE copy tone.wav NAME.wav", 0, "", "soxi -s NAME.wav | grep -qx 2400 && ! ls -A | grep -q part && echo ok"},
    };
    const bool root = ::geteuid() == 0;
    for (const replacing_row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.as_root && !root) {
            std::printf("skipped as not root (it changes owners): %s\n", row.what);
            continue;
        }
        const auto named = [&](std::string text) {
            for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name_244);
            return text;
        };
        const shell_result run = run_shell(
            "AS_NOBODY='setpriv --reuid=65534 --regid=65534 --clear-groups'\n"
            "sox -n -r 8000 -c 1 -b 16 tone.wav synth 0.3 sine 300 && chmod 644 tone.wav && " + named(row.setup) +
            " || exit 99\n" + named(row.copy) + "\necho \"status $?\"\n" + named(row.check));
        EXPECT_NE(run.out.find("status " + std::to_string(row.status) + "\nok\n"), std::string::npos)
            << run.out << run.err;
        EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
    }
}
