#include "first_plugin.hpp"
#include "brevane/registry.hpp"
#include "corvane/cv/corvane.hpp"
#include "manifest_writer.hpp"
#include "scratch_directory.hpp"

#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace cv = vesk::corvane::cv;
using vesk::brevane::registry;

namespace {

// A scratch module directory holding the test modules and the manifests a
// test writes for them. The modules are hard links, since the framework
// follows no symbolic link out of a manifest's directory: the same files, so
// each is loaded once and its counters read through its own path.
class module_directory {
public:
    void add(const std::string& module, const std::string& accepts, int merit) {
        const std::string library = std::string(MEDIA_TEST_MODULE_DIR) + "/" + module + ".so";
        // A module named for a library that does not exist gets a manifest alone.
        if (access(library.c_str(), F_OK) == 0) {
            EXPECT_EQ(link(library.c_str(), directory_.at(module + ".so").c_str()), 0);
        }
        test_support::manifest_fields fields{module + ".so", accepts, "corvane", "input output"};
        fields.merit = merit;
        test_support::write_manifest(directory_.str(), module, fields);
    }

    void remove_all() { directory_.remove_all(); }
    std::string path() const { return directory_.str(); }

private:
    test_support::scratch_directory directory_{CORVANE_TEST_BINARY_DIR};
};

template <typename Function>
Function recording_function(const char* name) {
    const std::string library = std::string(MEDIA_TEST_MODULE_DIR) + "/recording_module.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto function = reinterpret_cast<Function>(dlsym(handle, name));
    dlclose(handle);
    return function;
}

std::wstring last_uri() { return recording_function<const wchar_t* (*)()>("recording_last_uri")(); }
const void* last_frame() { return recording_function<const void* (*)()>("recording_last_frame")(); }
int live_plugins() { return recording_function<int (*)()>("recording_live_plugins")(); }

class factories : public ::testing::Test {
protected:
    void use(const module_directory& directory) { registry::instance().set_search_paths({directory.path()}); }
    void TearDown() override { registry::instance().reset_search_paths(); }
};

}  // namespace

TEST_F(factories, nothing_installed_gives_empty_pointers) {
    module_directory empty;
    use(empty);
    for (const char* uri : {"template:", "rec:x", "", "a.wav"}) {
        EXPECT_FALSE(cv::create_input(std::string(uri))) << uri;
        EXPECT_FALSE(cv::create_store(std::string(uri), cv::frame_ptr(new cv::frame_type))) << uri;
    }
}

TEST_F(factories, uri_reaches_the_plugin_in_wide_form_and_the_plugin_is_released) {
    module_directory directory;
    directory.add("recording_module", "rec:", 100);
    use(directory);
    const cv::input_ptr input = cv::create_input(std::string("rec:caf\xc3\xa9/\xff"));
    ASSERT_TRUE(input);
    // A byte that is not UTF-8 arrives escaped, and narrows back to itself.
    EXPECT_EQ(input->get_uri(), L"rec:caf\u00e9/\xdcff");
    EXPECT_EQ(input->module_name(), "recording_module");
    EXPECT_EQ(last_uri(), L"rec:caf\u00e9/\xdcff");
    EXPECT_EQ(vesk::brevane::to_string(input->get_uri()), "rec:caf\xc3\xa9/\xff");
    EXPECT_EQ(live_plugins(), 0);

    ASSERT_TRUE(cv::create_input(std::wstring(L"REC:wide")));
    EXPECT_EQ(last_uri(), L"REC:wide");
}

TEST_F(factories, store_gets_exactly_the_callers_frame_pointer) {
    module_directory directory;
    directory.add("recording_module", "rec:", 100);
    use(directory);
    const cv::frame_ptr sample(new cv::frame_type);
    ASSERT_TRUE(cv::create_store(std::string("rec:out"), sample));
    EXPECT_EQ(last_frame(), sample.get());
    EXPECT_EQ(sample.use_count(), 1);
    ASSERT_TRUE(cv::create_store(std::wstring(L"rec:none"), cv::frame_ptr()));
    EXPECT_EQ(last_frame(), nullptr);
    EXPECT_EQ(last_uri(), L"rec:none");
    EXPECT_EQ(live_plugins(), 0);
}

TEST_F(factories, only_the_first_candidate_is_tried) {
    module_directory directory;
    directory.add("recording_module", "rec:", 100);
    directory.add("not_media_module", "rec:", 200);
    directory.add("empty_module", "nul:", 300);
    directory.add("recording_module_copy", "nul:", 100);  // never loads: no such library
    use(directory);
    EXPECT_FALSE(cv::create_input(std::string("rec:a")));
    EXPECT_FALSE(cv::create_store(std::string("rec:a"), cv::frame_ptr()));
    EXPECT_FALSE(cv::create_input(std::string("nul:a")));
    EXPECT_FALSE(cv::create_store(std::string("nul:a"), cv::frame_ptr()));
    // The media plug-in alone serves the same URI.
    module_directory alone;
    alone.add("recording_module", "rec:", 100);
    use(alone);
    EXPECT_TRUE(cv::create_input(std::string("rec:a")));
}

// A module that takes everything at the highest merit but cannot load is
// passed over on every call, the first one included.
TEST_F(factories, a_module_that_fails_to_load_is_never_the_answer) {
    module_directory directory;
    directory.add("recording_module", "rec:", 100);
    directory.add("unloadable_module", "*", 1000);  // the link names no library
    use(directory);
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(cv::create_input(std::string("rec:a")));
        EXPECT_TRUE(cv::create_store(std::string("rec:a"), cv::frame_ptr()));
    }
}

TEST_F(factories, a_plugin_that_throws_gives_an_empty_pointer_and_the_reason) {
    module_directory directory;
    directory.add("throwing_module", "boom:", 100);
    use(directory);
    EXPECT_FALSE(cv::create_input(std::string("boom:a")));
    EXPECT_EQ(cv::last_error(), "module throwing_module refused 'boom:a': it threw: an exception that is not a std::exception");
    EXPECT_FALSE(cv::create_store(std::string("boom:b"), cv::frame_ptr()));
    EXPECT_EQ(cv::last_error(), "module throwing_module refused 'boom:b': it threw: no store today");
}

TEST_F(factories, load_hands_the_native_path_text_to_input) {
    module_directory directory;
    directory.add("recording_module", "rec:", 100);
    use(directory);
    const cv::input_ptr via_factory = cv::create_input(std::string("rec:"));
    ASSERT_TRUE(via_factory);
    // Reach the plug-in object itself through the framework, as the factories do.
    const auto plugin = test_support::first_plugin<cv::corvane_plugin>("corvane", "input", "rec:");
    ASSERT_TRUE(plugin);
    const cv::input_ptr loaded = plugin->load(boost::filesystem::path("media/clips/a\xc3\xa9.wav"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->get_uri(), L"media/clips/a\u00e9.wav");
}

TEST_F(factories, warm_factories_touch_no_files) {
    module_directory directory;
    directory.add("recording_module", "rec:", 100);
    use(directory);
    ASSERT_TRUE(cv::create_input(std::string("rec:warm")));
    // With the manifests and the library link gone, only the cached scan and the
    // loaded module can answer.
    directory.remove_all();
    EXPECT_TRUE(cv::create_input(std::string("rec:still")));
    EXPECT_TRUE(cv::create_store(std::string("rec:still"), cv::frame_ptr()));
}

TEST(library_hooks, answer_true_in_any_order) {
    EXPECT_TRUE(vesk::corvane::uninit());
    EXPECT_TRUE(vesk::corvane::init());
    EXPECT_TRUE(vesk::corvane::init());
    EXPECT_TRUE(vesk::corvane::uninit());
}
