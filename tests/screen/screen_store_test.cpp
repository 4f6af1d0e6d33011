// The screen store as callers reach it (create_store with "screen:"), on an
// X server of the test's own: what the window shows, read back with xwd,
// and the store's log of the pictures it presented.
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane.hpp"
#include "scratch_directory.hpp"
#include "tessane/make_picture.hpp"
#include "xvfb_display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// SDL's video leaves allocations of the GL driver and of D-Bus behind at exit,
// some from libraries already unloaded, which LeakSanitizer can neither
// attribute nor be told to pass over; the sanitizer build checks everything
// else here.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

using namespace vesk::corvane::cv;
namespace ts = vesk::tessane::ts;
using screen_test::window_screenshot;
using screen_test::xvfb_display;

constexpr double fps = 25.0;

// A frame whose picture is one grey level all over.
frame_ptr grey_frame(int position, int grey, int width = 64, int height = 48,
                     const std::wstring& format = L"r8g8b8") {
    picture_ptr picture;
    if (format == L"r8g8b8") picture = ts::make_picture<ts::r8g8b8>(width, height);
    if (format == L"b8g8r8a8") picture = ts::make_picture<ts::b8g8r8a8>(width, height);
    if (format == L"l8") picture = ts::make_picture<ts::l8>(width, height);
    if (format == L"r32g32b32f") {
        picture = ts::make_picture<ts::r32g32b32f>(width, height);
        float* values = reinterpret_cast<float*>(picture->data());
        for (int i = 0; i < picture->size() / 4; ++i) values[i] = grey / 255.0f;
    } else {
        std::fill(picture->data(), picture->data() + picture->size(), static_cast<unsigned char>(grey));
        if (format == L"b8g8r8a8")
            for (int i = 3; i < picture->size(); i += 4) picture->data()[i] = 0;  // alpha is not looked at
    }
    frame_ptr frame(new frame_type);
    frame->set_image(picture);
    frame->set_position(position);
    frame->set_pts(position / fps);
    frame->set_duration(1 / fps);
    return frame;
}

struct log_entry {
    std::string what;  // shown, dropped
    int position = 0;
    double pts = 0, clock = 0;
    int red = 0;
};

std::vector<log_entry> read_log(const std::string& path) {
    std::vector<log_entry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        log_entry entry;
        std::string pts_word, clock_word, device_word, device, centre_word;
        words >> entry.what;
        if (entry.what != "shown" && entry.what != "dropped") continue;
        words >> entry.position >> pts_word >> entry.pts >> clock_word >> entry.clock >> device_word >> device >>
            centre_word >> entry.red;
        entries.push_back(entry);
    }
    return entries;
}

store_ptr screen_store(const std::string& query) {
    store_ptr store = create_store(std::string("screen:") + query, frame_ptr());
    EXPECT_TRUE(store);
    return store;
}

// The grey level at the window's centre and the colour in a corner.
void expect_window(const std::string& title, int x, int y, int grey) {
    const screen_test::screenshot shot = window_screenshot(title);
    ASSERT_GT(shot.width, 0) << "no window named " << title;
    int red = 0, green = 0, blue = 0;
    shot.pixel(x, y, red, green, blue);
    EXPECT_NEAR(red, grey, 2) << "at " << x << "," << y;
    EXPECT_NEAR(green, grey, 2);
    EXPECT_NEAR(blue, grey, 2);
}

TEST(ScreenStore, WithoutAWindowSystemInitFailsAtOnceWithTheReason) {
    struct display_case {
        const char* display;
        const char* reason_start;
    };
    const display_case cases[] = {
        {nullptr, "no window system: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":2147483", "cannot open the display"},
    };
    for (const display_case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        if (c.display) setenv("DISPLAY", c.display, 1); else unsetenv("DISPLAY");
        const store_ptr store = screen_store("");
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->init());
        EXPECT_EQ(last_error().rfind(c.reason_start, 0), 0u) << last_error();
        EXPECT_FALSE(store->push(grey_frame(0, 100)));
        EXPECT_EQ(last_error().rfind(c.reason_start, 0), 0u) << last_error();
        store->complete();  // returns
    }
}

TEST(ScreenStore, RefusesOptionsItDoesNotTake) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    const char* queries[][2] = {
        {"?size=0x100", "size must be WIDTHxHEIGHT"}, {"?size=100", "size must be WIDTHxHEIGHT"},
        {"?size=99999x10", "size must be WIDTHxHEIGHT"}, {"?log=", "log must name a file"},
        {"?log=/nonexistent-dir/x.log", "cannot write the log '/nonexistent-dir/x.log'"},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q[0]);
        const store_ptr store = screen_store(q[0]);
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->init());
        EXPECT_EQ(last_error().rfind(q[1], 0), 0u) << last_error();
    }
    // One it does not take at all is refused by the framework, from the module's table.
    EXPECT_FALSE(create_store(std::string("screen:?sizes=2x2"), frame_ptr()));
    EXPECT_EQ(last_error(), "module screen refused 'screen:?sizes=2x2': unknown parameter 'sizes' (did you mean "
                            "'size'?); it takes size, title, log");
}

// Each picture is shown when its time comes, in order, and a push returns
// only once the queue is down to five pictures. A machine too loaded to keep
// up drops pictures; the log says which, and each was due only once the next
// one already was.
TEST(ScreenStore, ShowsEachPictureAtItsTimeAndPacesPushes) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    test_support::scratch_directory scratch;
    const std::string log = scratch.at("shown.log");
    const store_ptr store = screen_store("?title=paced&log=" + log);
    ASSERT_TRUE(store && store->init()) << last_error();
    const int count = 30;
    for (int k = 0; k < count; ++k) {
        ASSERT_TRUE(store->push(grey_frame(k, 8 * k))) << last_error();
        const std::size_t handled = read_log(log).size();
        EXPECT_GE(handled + 5, std::size_t(k + 1)) << "push " << k << " returned with more than five queued";
    }
    store->complete();
    const std::vector<log_entry> entries = read_log(log);
    ASSERT_EQ(entries.size(), std::size_t(count));
    int shown = 0;
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(entries[k].position, k);
        EXPECT_EQ(entries[k].red, 8 * k);
        EXPECT_GE(entries[k].clock, entries[k].pts);
        if (entries[k].what == "shown") {
            ++shown;
            // Shown before its successor was due; the last has none and is
            // shown however late its turn comes.
            if (k + 1 < count) {
                EXPECT_LT(entries[k].clock, entries[k].pts + 1 / fps);
            }
        } else {
            EXPECT_EQ(entries[k].what, "dropped");
            EXPECT_GE(entries[k].clock, entries[k].pts + 1 / fps - 1e-6);
        }
    }
    // How many are shown is the machine's to say: each drop was checked above.
    EXPECT_GE(shown, 1);
    EXPECT_EQ(entries.back().what, "shown");
    // The last picture stays up after complete.
    expect_window("paced", 32, 24, 8 * (count - 1));
}

// The picture fills the window as far as its display aspect allows, with black
// bars around it: a 2:1 sample aspect widens it, a picture of another size
// that follows is letterboxed in the same window.
TEST(ScreenStore, KeepsTheDisplayAspectAndLetterboxesPicturesOfAnotherSize) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    const store_ptr store = screen_store("?title=aspect&size=400x200");
    ASSERT_TRUE(store && store->init()) << last_error();
    frame_ptr wide = grey_frame(0, 200, 160, 120);
    wide->set_sar(2, 1);  // shows as 320 × 120: 400 × 150 in the window
    ASSERT_TRUE(store->push(wide));
    store->complete();
    expect_window("aspect", 200, 100, 200);
    expect_window("aspect", 200, 20, 0);
    expect_window("aspect", 200, 180, 0);
    expect_window("aspect", 2, 100, 200);
    ASSERT_TRUE(store->push(grey_frame(1, 90, 50, 100)));  // 100 × 200, centred
    store->complete();
    expect_window("aspect", 200, 100, 90);
    expect_window("aspect", 100, 100, 0);
    expect_window("aspect", 300, 100, 0);
}

TEST(ScreenStore, ShowsEveryPixelFormatAtItsLevel) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    const std::wstring formats[] = {L"r8g8b8", L"b8g8r8a8", L"l8", L"r32g32b32f"};
    int grey = 40;
    for (const std::wstring& format : formats) {
        const std::string title = "format" + std::to_string(grey);
        const store_ptr store = screen_store("?title=" + title);
        ASSERT_TRUE(store && store->init()) << last_error();
        ASSERT_TRUE(store->push(grey_frame(0, grey, 64, 48, format))) << last_error();
        store->complete();
        expect_window(title, 32, 24, grey);
        grey += 50;
    }
}

TEST(ScreenStore, FlushDropsWhatIsQueued) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    test_support::scratch_directory scratch;
    const std::string log = scratch.at("shown.log");
    const store_ptr store = screen_store("?title=flushed&log=" + log);
    ASSERT_TRUE(store && store->init());
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(store->push(grey_frame(k, 10)));
    EXPECT_FALSE(store->empty());
    EXPECT_FALSE(store->flush());
    EXPECT_TRUE(store->empty());
    for (int k = 10; k < 12; ++k) ASSERT_TRUE(store->push(grey_frame(k, 150)));
    store->complete();
    const std::vector<log_entry> entries = read_log(log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].position, 10);
    EXPECT_EQ(entries[1].position, 11);
    expect_window("flushed", 32, 24, 150);
}

TEST(ScreenStore, RefusesFramesWithoutAPicture) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    const store_ptr store = screen_store("");
    ASSERT_TRUE(store && store->init());
    EXPECT_FALSE(store->push(frame_ptr(new frame_type)));
    EXPECT_EQ(last_error(), "the frame carries no picture");
    frame_ptr empty = grey_frame(0, 0, 0, 0);
    EXPECT_FALSE(store->push(empty));
    EXPECT_FALSE(last_error().empty());
}

// Keys pressed in the window come to the caller as events, and a push
// returns early while they wait, the frame taken all the same.
TEST(ScreenStore, KeysComeBackAsEvents) {
    const xvfb_display display;
    ASSERT_TRUE(display.running());
    const store_ptr store = screen_store("?title=keys");
    ASSERT_TRUE(store && store->init());
    picture_window* window = dynamic_cast<picture_window*>(store.get());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(store->push(grey_frame(0, 60)));
    const char* keys[][2] = {{"space", "space"}, {"Left", "left"}, {"Up", "up"}, {"q", "q"}, {"Escape", "escape"}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key[0]);
        ASSERT_TRUE(screen_test::press_key("keys", key[0]));
        window_event event;
        bool got = false;
        for (int wait = 0; wait < 100 && !got; ++wait) got = window->wait_event(event, 50);
        ASSERT_TRUE(got);
        EXPECT_EQ(event.kind, window_event::key);
        EXPECT_EQ(event.key_name, key[1]);
    }
}

}  // namespace
