/*
 * Exercises the built template module from outside, at two levels. The fixture opens the shared
 * library, looks up its entry points by name and calls them directly, which covers the init
 * counter, the making of plug-ins and the lifetime of what they make. The last test goes through
 * create_input and create_store instead, so that the manifest has to route the URI. The init
 * counter belongs to the library and outlasts a fixture, so the tests that change it compare with
 * a value read at their start and bring it back there.
 */
#include "stdout_capture.hpp"

#include "brevane/module_entry.hpp"
#include "corvane/cv/corvane.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace cv = vesk::corvane::cv;

namespace {

// The entry points of the built module, opened as the framework opens it.
class template_module : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(CORVANE_MODULE_DIR "/template.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        init = entry<vesk::brevane::init_function>("brevmod_init");
        uninit = entry<vesk::brevane::init_function>("brevmod_uninit");
        create = entry<vesk::brevane::create_function>("brevmod_create_plugin");
        destroy = entry<vesk::brevane::destroy_function>("brevmod_destroy_plugin");
        count = entry<std::int32_t (*)()>("template_init_count");
        // dlsym gives null for a name it does not find, so a missing export stops the test here,
        // before a call through a null pointer.
        ASSERT_TRUE(init && uninit && create && destroy && count);
    }
    // Left open: the module must outlive every object it made.

    template <typename Function>
    Function entry(const char* name) {
        return reinterpret_cast<Function>(dlsym(handle_, name));
    }

    void* handle_ = nullptr;
    vesk::brevane::init_function init = nullptr;
    vesk::brevane::init_function uninit = nullptr;
    vesk::brevane::create_function create = nullptr;
    vesk::brevane::destroy_function destroy = nullptr;
    std::int32_t (*count)() = nullptr;
};

}  // namespace

TEST_F(template_module, init_and_uninit_count_unmatched_calls) {
    // The framework may have run brevmod_init already, so counts are relative.
    const std::int32_t before = count();
    // Relative to before, the count goes 1, 2, 1, 0, -1 and back to 0. uninit answers true even
    // when it takes the count below where it started.
    EXPECT_TRUE(init());
    EXPECT_TRUE(init());
    EXPECT_TRUE(uninit());
    EXPECT_EQ(count(), before + 1);
    EXPECT_TRUE(uninit());
    EXPECT_TRUE(uninit());
    EXPECT_EQ(count(), before - 1);
    EXPECT_TRUE(init());
    EXPECT_EQ(count(), before);
}

TEST_F(template_module, counter_updates_from_many_threads_are_not_lost) {
    const std::int32_t before = count();
    constexpr int threads = 8, calls = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([this] {
            for (int i = 0; i < calls; ++i) init();
        });
    // The count is read after the joins, when no thread can still change it: 8 * 20000 calls must
    // have added exactly 160000. An increment that was not atomic could lose some of them.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(count(), before + threads * calls);
    workers.clear();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([this] {
            for (int i = 0; i < calls; ++i) uninit();
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(count(), before);
}

TEST_F(template_module, plugin_makes_a_new_input_or_store_for_any_uri) {
    vesk::brevane::brevmod* object = nullptr;
    EXPECT_TRUE(create("", &object));
    auto* plugin = dynamic_cast<cv::corvane_plugin*>(object);
    ASSERT_NE(plugin, nullptr);
    const cv::input_ptr first = plugin->input(L"somewhere:else");
    const cv::input_ptr second = plugin->input(L"");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->get_uri(), L"template:");
    EXPECT_EQ(second->get_frames(), 250);
    const cv::input_ptr from_path = plugin->load("/no/such/dir/clip.avi");
    ASSERT_TRUE(from_path);
    EXPECT_EQ(from_path->get_uri(), L"template:");
    const cv::store_ptr store = plugin->store(L"", cv::frame_ptr());
    ASSERT_TRUE(store);
    // The first store stays alive during the comparison, so its address cannot be reused and
    // unequal pointers do mean a new object.
    EXPECT_NE(store, plugin->store(L"template:", first->fetch()));
    // The inputs and the store are used after this call, so they must not depend on the plug-in
    // object. Their code stays available because the library is still open.
    destroy(object);
    destroy(nullptr);
    // What the plug-in made lives on without it.
    EXPECT_EQ(first->fetch()->get_image()->width(), 512);
    stdout_capture capture;
    EXPECT_TRUE(store->push(second->fetch()));
    // The second input was never moved from position 0, so its frame is black.
    EXPECT_EQ(capture.finish(), grey_ppm(512, 512, 0));
}

TEST(template_factories, template_uri_reaches_the_module_for_both_roles) {
    const cv::input_ptr input = cv::create_input(std::string("template:"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->get_frames(), 250);
    // At 25 frames a second, 5.0 seconds is frame 125, hence the level 127 expected below.
    input->seek_time(5.0, false);
    const cv::frame_ptr frame = input->fetch();
    const cv::store_ptr store = cv::create_store(std::string("template:"), frame);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->init());
    stdout_capture capture;
    EXPECT_TRUE(store->push(frame));
    EXPECT_EQ(capture.finish(), grey_ppm(512, 512, 127));
    // The manifest routes the scheme alone.
    EXPECT_FALSE(cv::create_input(std::string("templates:")));
    EXPECT_FALSE(cv::create_input(std::string("clip.template")));
}
