// The template media plug-in: the synthetic input and the PPM store for every
// URI the framework routes here ("template:").
#include "brevane/module_entry.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "template_input.hpp"
#include "template_store.hpp"

#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {

class template_plugin : public corvane_plugin {
public:
    input_ptr input(const brevane::wstring&) override { return input_ptr(new template_input); }

    store_ptr store(const brevane::wstring&, const frame_ptr&) override { return store_ptr(new template_store); }
};

namespace {

// Built when the module is loaded, before any entry point can run; a mutex
// that cannot be built raises boost::thread_resource_error then.
boost::recursive_mutex init_mutex;
// brevmod_init calls not yet matched by brevmod_uninit.
std::int32_t init_count = 0;

}  // namespace

}  // namespace cv
}  // namespace corvane
}  // namespace vesk

BREVANE_DEFINE_PLUGIN_FACTORY(vesk::corvane::cv::template_plugin)

BREVANE_EXPORT bool brevmod_init() {
    boost::recursive_mutex::scoped_lock lock(vesk::corvane::cv::init_mutex);
    ++vesk::corvane::cv::init_count;
    return true;
}

BREVANE_EXPORT bool brevmod_uninit() {
    boost::recursive_mutex::scoped_lock lock(vesk::corvane::cv::init_mutex);
    --vesk::corvane::cv::init_count;
    return true;
}

// For tests: the counter as the module sees it.
BREVANE_EXPORT std::int32_t template_init_count() {
    boost::recursive_mutex::scoped_lock lock(vesk::corvane::cv::init_mutex);
    return vesk::corvane::cv::init_count;
}
