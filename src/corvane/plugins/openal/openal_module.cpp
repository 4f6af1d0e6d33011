// The openal module: an output plug-in whose stores play pushed audio on the
// default OpenAL device. It makes no inputs.
#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "corvane/plugins/openal/openal_store.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class openal_plugin : public corvane_plugin {
public:
    input_ptr input(const brevane::wstring&) override {
        brevane::set_refusal("openal plays audio and makes no inputs");
        return {};
    }

    // Whether OpenAL works is the store's to tell, through its init.
    store_ptr store(const brevane::wstring&, const frame_ptr&) override { return store_ptr(new openal_store); }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::corvane::cv::openal_plugin)
