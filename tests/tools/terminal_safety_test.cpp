// What the tool does to a terminal and to a reader: manifest text and file
// names shown with their control characters escaped, binary output refused
// on a terminal, and an interrupted copy that ends at a frame boundary.
#include "shell_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

bool has_control_bytes(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    }
    return false;
}

TEST(terminal_safety, manifest_text_and_reasons_are_printed_with_control_characters_escaped) {
    // A library name that would retitle the terminal window and ring its bell.
    const shell_result run = run_shell(
        "mkdir modules\n"
        "printf 'library = evil\\033]0;pwned\\007.so\\ntype = corvane\\nroles = input\\naccepts = .evil\\n"
        "merit = 5\\nabi = 1\\n' > modules/evil.brevane\n"
        "export BREVANE_PLUGIN_PATH=$PWD/modules\n"
        "$CORVANE plugins; $CORVANE plugins --long; $CORVANE info x.evil");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(has_control_bytes(run.out)) << run.out;
    EXPECT_FALSE(has_control_bytes(run.err)) << run.err;
    EXPECT_NE(run.out.find("evil\\e]0;pwned\\x07.so"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("evil\\e]0;pwned\\x07.so"), std::string::npos) << run.err;
    // JSON keeps the text, escaped its own way.
    const shell_result json = run_shell(
        "mkdir modules\n"
        "printf 'library = evil\\033.so\\ntype = corvane\\nroles = input\\naccepts = .evil\\nabi = 1\\n' "
        "> modules/evil.brevane\n"
        "BREVANE_PLUGIN_PATH=$PWD/modules $CORVANE plugins --json");
    EXPECT_NE(json.out.find("evil\\u001b.so"), std::string::npos) << json.out;
}

// A name that is not UTF-8 reaches the file through the URI and back.
TEST(terminal_safety, a_file_name_that_is_not_utf8_opens_and_prints_escaped) {
    const shell_result run = run_shell(
        "sox -q -n -r 8000 -c 1 -b 16 $'caf\\xe9.wav' synth 0.2 sine 300\n"
        "$CORVANE info $'caf\\xe9.wav' && $CORVANE copy $'caf\\xe9.wav' $'copie\\xe9.wav' && "
        "soxi -s $'copie\\xe9.wav'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("caf\\xE9.wav"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n1600\n"), std::string::npos) << run.out;
}

TEST(terminal_safety, binary_output_to_a_terminal_is_refused_unless_asked_for) {
    // script gives the tool a terminal for standard output.
    const shell_result refused = run_shell("script -qec \"$CORVANE copy template: template:\" /dev/null");
    EXPECT_NE(refused.out.find("corvane: 'template:' would write binary data to a terminal"), std::string::npos)
        << refused.out.substr(0, 200);
    EXPECT_LT(refused.out.size(), 1000u);
    const shell_result asked = run_shell(
        "script -qec \"$CORVANE copy template: template: --frames 1 --to-terminal\" /dev/null | wc -c");
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_GE(std::stol(asked.out), 786447L);
    const shell_result redirected = run_shell(
        "script -qec \"$CORVANE copy template: template: --frames 2 > clip.ppm 2> /dev/null\" /dev/null > /dev/null && "
        "wc -c < clip.ppm");
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(std::stol(redirected.out), 2 * 786447L);
}

// The reader stops half-way through the second frame, the signal comes, and
// the frame being written is still written whole: the stream holds whole
// PPM images only.
TEST(terminal_safety, an_interrupted_copy_to_a_pipe_ends_at_a_frame_boundary) {
    constexpr long frame_bytes = 15 + 512L * 512 * 3;  // "P6\n512 512\n255\n" and the pixels
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        int output[2], errors[2];
        ASSERT_EQ(pipe(output), 0);
        ASSERT_EQ(pipe(errors), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(output[1], 1);
            dup2(errors[1], 2);
            close(output[0]);
            close(errors[0]);
            execl(CORVANE_BIN_DIR "/corvane", "corvane", "copy", "template:", "template:", nullptr);
            _exit(127);
        }
        close(output[1]);
        close(errors[1]);
        std::string buffer(1 << 16, '\0');
        long received = 0;
        while (received < frame_bytes + frame_bytes / 2) {
            const ssize_t got = read(output[0], &buffer[0], buffer.size());
            ASSERT_GT(got, 0);
            received += got;
        }
        kill(child, signal_number);
        for (ssize_t got; (got = read(output[0], &buffer[0], buffer.size())) > 0;) received += got;
        std::string message;
        for (ssize_t got; (got = read(errors[0], &buffer[0], buffer.size())) > 0;) message.append(buffer, 0, got);
        close(output[0]);
        close(errors[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(received % frame_bytes, 0) << received;
        const long frames = received / frame_bytes;
        EXPECT_NE(message.find("corvane: interrupted at frame " + std::to_string(frames) + " of 250"),
                  std::string::npos)
            << message;
    }
}

}  // namespace
