#pragma once
// The four entry points and the ABI version every plug-in module exports
// under plain names, and helpers that define them the same way in every module.
#include "brevane/brevmod.hpp"

#include <new>

#define BREVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vesk {
namespace brevane {

// Version of the contract between the framework and its modules, written
// here only: the build reads the #define below into every manifest's abi
// (cmake/BrevaneModule.cmake), and every module exports it as brevmod_abi. A
// manifest naming another version is refused before its library is opened, a
// library exporting another (or none) right after, before any of its code runs.
#define BREVANE_ABI_VERSION 1
constexpr int abi_version = BREVANE_ABI_VERSION;
// The name under which a module exports the version it was built for.
constexpr const char* abi_symbol = "brevmod_abi";

using init_function = bool (*)();
using create_function = bool (*)(const char* options, brevmod** out);
using destroy_function = void (*)(brevmod*);

}  // namespace brevane
}  // namespace vesk

// Exports brevmod_abi, the version the module was compiled against. The
// factory macro below includes it; a module that writes its own factory uses
// this once.
#define BREVANE_DEFINE_MODULE_ABI() BREVANE_EXPORT const int brevmod_abi = BREVANE_ABI_VERSION;

// Defines brevmod_create_plugin and brevmod_destroy_plugin for a module whose
// one plug-in class is PLUGIN_CLASS, and exports brevmod_abi.
#define BREVANE_DEFINE_PLUGIN_FACTORY(PLUGIN_CLASS)                                     \
    BREVANE_DEFINE_MODULE_ABI()                                                         \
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
