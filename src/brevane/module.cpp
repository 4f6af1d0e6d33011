#include "brevane/module.hpp"

#include <dlfcn.h>

namespace vesk {
namespace brevane {

void register_shutdown_at_exit();  // registry.cpp

namespace {

std::string loader_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

// The entry point, or null with the loader's text added to missing.
template <typename Function>
Function resolve(void* handle, const char* name, std::string& missing) {
    dlerror();
    auto function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) missing += (missing.empty() ? "" : "; ") + loader_error();
    return function;
}

}  // namespace

const char* to_text(module_state state) {
    switch (state) {
        case module_state::found: return "found";
        case module_state::loaded: return "loaded";
        case module_state::unusable: return "unusable";
    }
    return "unknown";
}

module::module(manifest description) : description_(std::move(description)) {
    if (description_.abi != abi_version)
        refuse("built for framework ABI " + std::to_string(description_.abi) + ", this framework is ABI " +
               std::to_string(abi_version));
}

module::module(std::string manifest_path, std::string reason) {
    description_.path = std::move(manifest_path);
    description_.name = module_name_of(description_.path);
    refuse(std::move(reason));
}

void module::refuse(std::string reason) {
    state_ = module_state::unusable;
    reason_ = description_.path + ": " + std::move(reason);
}

bool module::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != module_state::found) return state_ == module_state::loaded;
    const std::string library = description_.library_path();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        refuse("cannot load " + library + ": " + loader_error());
        return false;
    }
    std::string missing;
    init_ = resolve<init_function>(handle, "brevmod_init", missing);
    uninit_ = resolve<init_function>(handle, "brevmod_uninit", missing);
    create_ = resolve<create_function>(handle, "brevmod_create_plugin", missing);
    destroy_ = resolve<destroy_function>(handle, "brevmod_destroy_plugin", missing);
    if (!init_ || !uninit_ || !create_ || !destroy_) {
        // Nothing of the module has run but its static set-up, so closing is safe.
        dlclose(handle);
        init_ = uninit_ = nullptr;
        create_ = nullptr;
        destroy_ = nullptr;
        refuse(library + " lacks one of brevmod_init, brevmod_uninit, brevmod_create_plugin, "
                         "brevmod_destroy_plugin: " + missing);
        return false;
    }
    handle_ = handle;
    if (!init_()) {
        refuse(library + ": brevmod_init failed");
        return false;
    }
    initialised_ = true;
    state_ = module_state::loaded;
    register_shutdown_at_exit();
    return true;
}

void module::uninit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return;
    initialised_ = false;
    uninit_();
}

module_state module::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::string module::reason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
}

}  // namespace brevane
}  // namespace vesk
