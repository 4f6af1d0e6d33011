// A well-formed image module whose entry points count their calls, so tests
// can see when the framework runs them.
#include "brevane/module_entry.hpp"
#include "tessane/make_picture.hpp"
#include "tessane/tessane_plugin.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> init_calls{0};
std::atomic<int> uninit_calls{0};
std::atomic<int> destroyed{0};
std::atomic<int> made_after_uninit{0};

namespace ts = vesk::tessane::ts;

// Answers every load with a 3 x 2 l8 picture, so callers can tell it answered.
struct probe_plugin : ts::tessane_plugin {
    ts::picture_ptr load(const boost::filesystem::path&) override { return ts::make_picture<ts::l8>(3, 2); }
    bool store(const boost::filesystem::path&, const ts::picture_ptr&) override { return false; }
};

#if defined(PROBE_MARKS_ITS_LOAD)
// Runs the moment the library is opened, before any entry point: writes the
// file PROBE_LOAD_MARK names, so a test sees whether the library was opened.
__attribute__((constructor)) void mark_load() {
    if (const char* mark = std::getenv("PROBE_LOAD_MARK"))
        if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
}
#endif

}  // namespace

// Built again as probes that export another version, or none.
#if defined(PROBE_EXPORTS_ABI)
BREVANE_EXPORT const int brevmod_abi = PROBE_EXPORTS_ABI;
#elif !defined(PROBE_EXPORTS_NO_ABI)
BREVANE_DEFINE_MODULE_ABI()
#endif

BREVANE_EXPORT bool brevmod_init() {
    ++init_calls;
    return true;
}
BREVANE_EXPORT bool brevmod_uninit() {
    ++uninit_calls;
    return true;
}
BREVANE_EXPORT bool brevmod_create_plugin(const char*, vesk::brevane::brevmod** out) {
    if (uninit_calls > 0) ++made_after_uninit;
    *out = new (std::nothrow) probe_plugin;
    return true;
}
BREVANE_EXPORT void brevmod_destroy_plugin(vesk::brevane::brevmod* plugin) {
    if (plugin != nullptr) ++destroyed;
    delete plugin;
}

BREVANE_EXPORT int probe_init_calls() { return init_calls; }
BREVANE_EXPORT int probe_uninit_calls() { return uninit_calls; }
BREVANE_EXPORT int probe_destroyed() { return destroyed; }
BREVANE_EXPORT int probe_made_after_uninit() { return made_after_uninit; }
