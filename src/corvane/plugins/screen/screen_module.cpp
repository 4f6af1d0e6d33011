// The screen module: an output plug-in whose stores show the pictures of
// pushed frames in a window, each at its presentation time. It makes no inputs.
#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "corvane/plugins/screen/screen_store.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class screen_plugin : public corvane_plugin {
public:
    input_ptr input(const brevane::wstring&) override {
        brevane::set_refusal("screen shows pictures and makes no inputs");
        return {};
    }

    // Whether a window can open, and whether the URI's options hold, is the
    // store's to tell, through its init.
    store_ptr store(const brevane::wstring& uri, const frame_ptr&) override { return store_ptr(new screen_store(uri)); }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::corvane::cv::screen_plugin)
