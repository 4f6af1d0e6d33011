// The ffmpeg media module: movies and sound through FFmpeg's libraries
// (libavformat, libavcodec, libswscale, libswresample; https://ffmpeg.org/doxygen/trunk/).
// Inputs read any file libavformat demuxes with frame-exact seeking; stores
// encode into the container the extension names.
#include "brevane/module_entry.hpp"
#include "brevane/refusal.hpp"
#include "corvane/cv/corvane_plugin.hpp"
#include "ffmpeg_input.hpp"
#include "ffmpeg_log.hpp"
#include "ffmpeg_store.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class ffmpeg_plugin : public corvane_plugin {
public:
    input_ptr input(const brevane::wstring& uri) override { return ffmpeg_input::open(uri); }

    store_ptr store(const brevane::wstring& uri, const frame_ptr& frame) override {
        return store_ptr(new ffmpeg_store(uri, frame));
    }
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk

BREVANE_EXPORT bool brevmod_init() {
    vesk::corvane::cv::route_ffmpeg_log();
    return true;
}
BREVANE_EXPORT bool brevmod_uninit() { return true; }
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::corvane::cv::ffmpeg_plugin)
