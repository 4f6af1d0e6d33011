#pragma once
// The four entry points every plug-in module exports under plain names, and
// helpers that define them the same way in every module.
#include "brevane/brevmod.hpp"

#include <new>

#define BREVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vesk {
namespace brevane {

// Version of the contract between the framework and its modules. A manifest
// naming another version is refused before its library is opened.
constexpr int abi_version = 1;

using init_function = bool (*)();
using create_function = bool (*)(const char* options, brevmod** out);
using destroy_function = void (*)(brevmod*);

}  // namespace brevane
}  // namespace vesk

// Defines brevmod_create_plugin and brevmod_destroy_plugin for a module whose
// one plug-in class is PLUGIN_CLASS.
#define BREVANE_DEFINE_PLUGIN_FACTORY(PLUGIN_CLASS)                                     \
    BREVANE_EXPORT bool brevmod_create_plugin(const char*, ::vesk::brevane::brevmod** out) { \
        *out = new (std::nothrow) PLUGIN_CLASS;                                         \
        return true;                                                                    \
    }                                                                                   \
    BREVANE_EXPORT void brevmod_destroy_plugin(::vesk::brevane::brevmod* plugin) { delete plugin; }

// For modules with nothing to set up: one routine exported as both
// brevmod_init and brevmod_uninit.
#define BREVANE_DEFINE_NOOP_INIT()                                        \
    BREVANE_EXPORT bool brevmod_init() { return true; }                   \
    BREVANE_EXPORT bool brevmod_uninit() __attribute__((alias("brevmod_init")));
