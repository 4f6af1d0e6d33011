/*
 * Checks the bytes template_store puts on standard output and the answers push gives. Tests of
 * successful or refused frames run in this process, with a stdout_capture around the push, and
 * compare the result with a complete P6 image or with nothing. Tests of a failing output run push
 * in a forked child, because they spoil descriptor 1 or let a signal end the process. The child's
 * exit status or fatal signal then carries the outcome back to the parent as a child_end.
 */
#include "stdout_capture.hpp"
#include "template_input.hpp"
#include "template_store.hpp"

#include "tessane/make_picture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <numeric>
#include <ostream>

namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;

namespace {

// Seeking comes before fetching, so the frame has the grey level of this position, for example 127
// at 125.
cv::frame_ptr frame_at(int position) {
    cv::template_input input;
    input.seek(position, false);
    return input.fetch();
}

cv::frame_ptr frame_with(const cv::picture_ptr& picture) {
    cv::frame_ptr frame(new cv::frame_type);
    frame->set_image(picture);
    return frame;
}

// Pushes one frame with standard output captured; answers push's result.
bool push_captured(cv::template_store& store, const cv::frame_ptr& frame, std::string& written) {
    stdout_capture capture;
    const bool pushed = store.push(frame);
    // Capturing ends before the caller checks anything, so a failure message goes to the real
    // output and not into the bytes under test.
    written = capture.finish();
    return pushed;
}

}  // namespace

TEST(template_store, writes_a_frame_as_one_p6_image) {
    cv::template_store store;
    std::string written;
    EXPECT_TRUE(push_captured(store, frame_at(125), written));
    // The header takes 3 bytes for "P6", 8 for "512 512" and 4 for "255", line ends included,
    // which makes 15.
    ASSERT_EQ(written.size(), 15u + 786432u);
    EXPECT_EQ(written.substr(0, 15), "P6\n512 512\n255\n");
    EXPECT_EQ(written, grey_ppm(512, 512, 127));
}

TEST(template_store, consecutive_pushes_write_images_back_to_back) {
    cv::template_store store;
    EXPECT_TRUE(store.init());
    stdout_capture capture;
    const bool first = store.push(frame_at(0));
    // flush answers false here and complete ends nothing: the pushes after them must still succeed
    // and add their images.
    EXPECT_FALSE(store.flush());
    const bool second = store.push(frame_at(1));
    store.complete();
    const bool third = store.push(frame_at(249));
    const std::string written = capture.finish();
    EXPECT_TRUE(first && second && third);
    EXPECT_FALSE(store.empty());
    EXPECT_EQ(written, grey_ppm(512, 512, 0) + grey_ppm(512, 512, 1) + grey_ppm(512, 512, 253));
}

TEST(template_store, skips_row_padding) {
    // 5 x 2 r8g8b8: 15 bytes of pixels and 1 of padding per row.
    const cv::picture_ptr picture = ts::make_picture<ts::r8g8b8>(5, 2);
    ASSERT_EQ(picture->pitch(), 16);
    ASSERT_EQ(picture->size(), 32);
    // Numbering the bytes shows which were written. Row one holds pixels 0 to 14 and padding 15,
    // row two pixels 16 to 30 and padding 31, so 15 and 31 must be absent from the output.
    std::iota(picture->data(), picture->data() + 32, static_cast<unsigned char>(0));
    cv::template_store store;
    std::string written;
    EXPECT_TRUE(push_captured(store, frame_with(picture), written));
    std::string expected = "P6\n5 2\n255\n";
    for (int i = 0; i < 15; ++i) expected += static_cast<char>(i);
    for (int i = 16; i < 31; ++i) expected += static_cast<char>(i);
    EXPECT_EQ(written, expected);
}

TEST(template_store, converts_other_formats_to_rgb) {
    const cv::picture_ptr grey = ts::make_picture<ts::l8>(2, 1);
    grey->data()[0] = 10;
    grey->data()[1] = 200;
    cv::template_store store;
    std::string written;
    EXPECT_TRUE(push_captured(store, frame_with(grey), written));
    // The grey values 10 and 200 are 0a and c8 in hexadecimal, and each is repeated for red, green
    // and blue.
    EXPECT_EQ(written, std::string("P6\n2 1\n255\n") + "\x0a\x0a\x0a\xc8\xc8\xc8");
}

TEST(template_store, refuses_frames_it_cannot_write_and_writes_nothing) {
    const cv::picture_ptr without_buffer = ts::make_picture<ts::r8g8b8>(4, 4);
    without_buffer->format->reallocate(0);  // as when the pool has nothing to give
    struct refused {
        const char* what;
        cv::frame_ptr frame;
    };
    const refused cases[] = {
        {"no picture", cv::frame_ptr(new cv::frame_type)},
        {"no frame at all", cv::frame_ptr()},
        {"planes without a buffer", frame_with(without_buffer)},
        {"negative width", frame_with(ts::make_picture<ts::r8g8b8>(-3, 2))},
        // A PPM holds a pixel at least: a header of no rows is no picture.
        {"0x2", frame_with(ts::make_picture<ts::r8g8b8>(0, 2))},
        {"5x0", frame_with(ts::make_picture<ts::r8g8b8>(5, 0))},
        {"0x0", frame_with(ts::make_picture<ts::r8g8b8>(0, 0))},
    };
    for (const refused& c : cases) {
        cv::template_store store;
        std::string written;
        EXPECT_FALSE(push_captured(store, c.frame, written)) << c.what;
        // An answer of false is not enough: a header written before the refusal would corrupt a
        // stream of images.
        EXPECT_EQ(written, "") << c.what;
    }
}

namespace {

enum class child_end { push_false, push_true, killed_by_sigpipe, other };

// GoogleTest finds this by argument lookup and uses it in failure messages. The names are indexed
// by enumerator value, so both lists must keep the same order.
void PrintTo(child_end end, std::ostream* out) {
    const char* names[] = {"push answered false", "push answered true", "killed by SIGPIPE", "ended otherwise"};
    *out << names[static_cast<int>(end)];
}

// Pushes the frame in a child process whose standard output point_stdout
// has changed; how the child ended.
child_end push_in_child(const cv::frame_ptr& frame, const std::function<void()>& point_stdout,
                        bool ignore_sigpipe) {
    // The child gets a copy of the stdio buffer. Bytes still pending in it could be written to the
    // child's changed output and affect the result.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // Set in both cases, since a child inherits an ignored SIGPIPE and the default case would
        // then not be killed.
        std::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        point_stdout();
        cv::template_store store;
        // _exit skips the exit handlers and stdio flushing copied from the parent's test program.
        // Status 1 means push answered true and 0 false; another status, such as the 2 of a failed
        // pipe call, is read as other.
        _exit(store.push(frame) ? 1 : 0);
    }
    int status = 0;
    // A failed fork is sorted out first, because waitpid with -1 would wait for whichever child
    // there is.
    if (child < 0 || waitpid(child, &status, 0) != child) return child_end::other;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) return child_end::killed_by_sigpipe;
    if (!WIFEXITED(status)) return child_end::other;
    return WEXITSTATUS(status) == 0 ? child_end::push_false
                                    : WEXITSTATUS(status) == 1 ? child_end::push_true : child_end::other;
}

void stdout_to_dev_full() {
    // This device opens normally but refuses writes with "no space left", which imitates a full
    // disk.
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    close(full);
}

// Writes to descriptor 1 then fail because it is not open.
void stdout_closed() { close(1); }

// A pipe whose reading end is already closed.
void stdout_to_broken_pipe() {
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    // With no reader left, a write raises SIGPIPE, or fails with EPIPE when the signal is ignored.
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
}

}  // namespace

TEST(template_store, push_fails_when_standard_output_refuses_the_bytes) {
    struct sink {
        const char* what;
        void (*point_stdout)();
        bool ignore_sigpipe;
        child_end expected;
    };
    const sink sinks[] = {
        {"/dev/full", stdout_to_dev_full, false, child_end::push_false},
        {"closed", stdout_closed, false, child_end::push_false},
        {"broken pipe, SIGPIPE ignored", stdout_to_broken_pipe, true, child_end::push_false},
        // The store leaves signal handling to the program.
        {"broken pipe, SIGPIPE as by default", stdout_to_broken_pipe, false, child_end::killed_by_sigpipe},
    };
    // A whole frame fails while writing; a header and one pixel only when flushed.
    const cv::frame_ptr frames[] = {frame_at(10), frame_with(ts::make_picture<ts::r8g8b8>(1, 1))};
    // The large frame comes to 15 + 786432 bytes, the small one to 11 + 3 = 14. Both must end the
    // same way for a given sink, so an error that shows up late counts as much as an early one.
    for (const sink& s : sinks)
        for (const cv::frame_ptr& frame : frames)
            EXPECT_EQ(push_in_child(frame, s.point_stdout, s.ignore_sigpipe), s.expected)
                << s.what << ", picture width " << frame->get_image()->width();
}
