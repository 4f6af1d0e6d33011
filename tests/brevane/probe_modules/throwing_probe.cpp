// A module whose factory throws: a std::exception when its options say
// "std", an int otherwise.
#include "brevane/module_entry.hpp"

#include <cstring>
#include <stdexcept>

BREVANE_DEFINE_MODULE_ABI()
BREVANE_DEFINE_NOOP_INIT()

BREVANE_EXPORT bool brevmod_create_plugin(const char* options, vesk::brevane::brevmod**) {
    if (options != nullptr && std::strcmp(options, "std") == 0) throw std::runtime_error("the probe refuses");
    throw 42;
}
BREVANE_EXPORT void brevmod_destroy_plugin(vesk::brevane::brevmod* plugin) { delete plugin; }
