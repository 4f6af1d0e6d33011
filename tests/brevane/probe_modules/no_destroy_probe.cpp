// A module that lacks brevmod_destroy_plugin: the framework must refuse it.
#include "brevane/module_entry.hpp"

namespace {
struct probe_plugin : vesk::brevane::brevmod {};
}  // namespace

BREVANE_DEFINE_MODULE_ABI()
BREVANE_DEFINE_NOOP_INIT()
BREVANE_EXPORT bool brevmod_create_plugin(const char*, vesk::brevane::brevmod** out) {
    *out = new (std::nothrow) probe_plugin;
    return true;
}
