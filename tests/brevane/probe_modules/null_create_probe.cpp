// A module whose factory succeeds without making anything.
#include "brevane/module_entry.hpp"

BREVANE_DEFINE_MODULE_ABI()
BREVANE_DEFINE_NOOP_INIT()
BREVANE_EXPORT bool brevmod_create_plugin(const char*, vesk::brevane::brevmod** out) {
    *out = nullptr;
    return true;
}
BREVANE_EXPORT void brevmod_destroy_plugin(vesk::brevane::brevmod* plugin) { delete plugin; }
