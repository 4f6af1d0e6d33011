// A media module whose plug-in throws from its factories: an int from input,
// a std::exception from store.
#include "brevane/module_entry.hpp"
#include "corvane/cv/corvane_plugin.hpp"

#include <stdexcept>

namespace {

namespace cv = vesk::corvane::cv;

struct throwing_plugin : cv::corvane_plugin {
    cv::input_ptr input(const vesk::brevane::wstring&) override { throw 7; }
    cv::store_ptr store(const vesk::brevane::wstring&, const cv::frame_ptr&) override {
        throw std::runtime_error("no store today");
    }
};

}  // namespace

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(throwing_plugin)
