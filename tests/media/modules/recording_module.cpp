// A media plug-in that records what the factories hand it.
#include "brevane/module_entry.hpp"
#include "corvane/cv/corvane.hpp"

#include <atomic>
#include <string>

namespace cv = vesk::corvane::cv;

namespace {

// Kept at module level so that it can still be read after the plug-in object is gone; either
// factory overwrites it.
std::wstring last_uri;
// An address for comparison only: it does not keep the frame alive, so it must not be
// dereferenced. Opening an input leaves it unchanged.
const void* last_frame = nullptr;
// Constructions less destructions, so 0 means that every plug-in object made has been released
// again.
std::atomic<int> live_plugins{0};

// An input with no streams and no frames, whose fetch returns a null pointer. Only the address it
// was opened with is real, so a caller can check that it came through.
class recorded_input : public cv::input_type {
public:
    explicit recorded_input(std::wstring uri) : uri_(std::move(uri)) {}
    using cv::input_type::get_sar;
    const vesk::brevane::wstring get_uri() const override { return uri_; }
    const vesk::brevane::wstring get_mime_type() const override { return L""; }
    bool has_video() const override { return false; }
    bool has_audio() const override { return false; }
    void get_fps(int& n, int& d) const override { n = 25; d = 1; }
    int get_frames() const override { return 0; }
    bool is_seekable() const override { return false; }
    void get_sar(int& n, int& d) const override { n = d = 1; }
    int get_video_streams() const override { return 0; }
    int get_width() const override { return 0; }
    int get_height() const override { return 0; }
    int get_audio_streams() const override { return 0; }
    cv::frame_ptr fetch() override { return cv::frame_ptr(); }

private:
    std::wstring uri_;
};

// Accepts no frame: push answers false each time.
class recorded_store : public cv::store_type {
public:
    bool push(cv::frame_ptr) override { return false; }
};

class recording_plugin : public cv::corvane_plugin {
public:
    recording_plugin() { ++live_plugins; }
    ~recording_plugin() override { --live_plugins; }

    cv::input_ptr input(const vesk::brevane::wstring& uri) override {
        last_uri = uri;
        return cv::input_ptr(new recorded_input(uri));
    }

    cv::store_ptr store(const vesk::brevane::wstring& uri, const cv::frame_ptr& frame) override {
        last_uri = uri;
        last_frame = frame.get();
        return cv::store_ptr(new recorded_store);
    }
};

}  // namespace

// Points into last_uri's own buffer, so the next call of either factory may leave it dangling;
// callers should copy the text first.
BREVANE_EXPORT const wchar_t* recording_last_uri() { return last_uri.c_str(); }
BREVANE_EXPORT const void* recording_last_frame() { return last_frame; }
BREVANE_EXPORT int recording_live_plugins() { return live_plugins.load(); }

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(recording_plugin)
