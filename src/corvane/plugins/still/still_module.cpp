// The still media module: picture files and image sequences as inputs and
// stores, through the image library's readers and writers.
#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "still_input.hpp"
#include "still_store.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class still_plugin : public corvane_plugin {
public:
    input_ptr input(const brevane::wstring& uri) override { return still_input::open(uri); }

    store_ptr store(const brevane::wstring& uri, const frame_ptr&) override {
        still_target target;
        if (!parse_still_target(brevane::to_string(uri), target)) return {};
        return store_ptr(new still_store(target));
    }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::corvane::cv::still_plugin)
