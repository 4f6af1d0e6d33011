// The sndfile media module: sound files in and out through libsndfile.
#include "brevane/module_entry.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "sndfile_input.hpp"
#include "sndfile_store.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_plugin : public corvane_plugin {
public:
    input_ptr input(const brevane::wstring& uri) override { return sndfile_input::open(uri); }

    store_ptr store(const brevane::wstring& uri, const frame_ptr& frame) override {
        return store_ptr(new sndfile_store(uri, frame));
    }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::corvane::cv::sndfile_plugin)
