#include "brevane/module.hpp"

#include "brevane/find_plugin.hpp"
#include "brevane/library_image.hpp"
#include "brevane/module_trust.hpp"
#include "brevane/refusal.hpp"

#include <dlfcn.h>

#include <exception>
#include <map>

namespace vesk {
namespace brevane {

// One opened library, shared by every module record that names it. Its lock
// is held while it initialises, makes an object or shuts down, so no object
// is made after (or while) brevmod_uninit runs.
struct loaded_library {
    // Recursive, so a module whose code makes plug-ins of its own kind does not deadlock.
    std::recursive_mutex lock;
    init_function uninit = nullptr;
    create_function create = nullptr;
    destroy_function destroy = nullptr;
    bool initialised = false;
};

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

// Libraries by the loader's handle, which is one per file however it is
// named. Never destroyed: libraries are never closed either.
// Recursive for a brevmod_init that loads another module.
std::recursive_mutex libraries_lock;
std::map<void*, std::shared_ptr<loaded_library>>& libraries() {
    static auto* table = new std::map<void*, std::shared_ptr<loaded_library>>;
    return *table;
}

// The version the library exports as brevmod_abi; empty reason when it is the framework's.
std::string abi_mismatch(void* handle) {
    dlerror();
    const auto* exported = static_cast<const int*>(dlsym(handle, "brevmod_abi"));
    if (exported == nullptr) return "exports no brevmod_abi: " + loader_error();
    if (*exported != abi_version)
        return "exports framework ABI " + std::to_string(*exported) + ", this framework is ABI " +
               std::to_string(abi_version);
    return std::string();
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

module::module(manifest description, module_host host)
    : module(std::make_shared<const manifest>(std::move(description)), std::move(host)) {}

module::module(std::shared_ptr<const manifest> description, module_host host)
    : description_(std::move(description)), host_(std::move(host)) {
    if (description_->abi != abi_version)
        refuse("built for framework ABI " + std::to_string(description_->abi) + ", this framework is ABI " +
               std::to_string(abi_version));
}

module::module(std::string manifest_path, std::string reason) {
    auto description = std::make_shared<manifest>();
    description->path = std::move(manifest_path);
    description->name = module_name_of(description->path);
    description_ = std::move(description);
    refuse(std::move(reason));
}

void module::refuse(std::string reason) {
    state_ = module_state::unusable;
    reason_ = description_->path + ": " + std::move(reason);
}

bool module::inspect() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inspect_locked();
}

bool module::inspect_locked() {
    if (state_ != module_state::found || !library_file_.empty()) return state_ != module_state::unusable;
    std::string library, problem;
    if (!resolve_module_library(*description_, library, problem)) {
        refuse(problem);
        return false;
    }
    if (!library_image_complete(library, problem) || !library_exports_abi(library, abi_version, problem)) {
        refuse("cannot load " + library + ": " + problem);
        return false;
    }
    library_file_ = library;
    return true;
}

bool module::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != module_state::found) return state_ == module_state::loaded;
    if (host_.shut_down && host_.shut_down()) {
        refuse("not loaded: the framework has shut down");
        return false;
    }
    if (!inspect_locked()) return false;
    const std::string& library = library_file_;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        refuse("cannot load " + library + ": " + loader_error());
        return false;
    }
    std::lock_guard<std::recursive_mutex> table_lock(libraries_lock);
    auto& shared = libraries()[handle];
    if (!shared) {
        const std::string mismatch = abi_mismatch(handle);
        if (!mismatch.empty()) {
            libraries().erase(handle);
            dlclose(handle);  // only its static set-up has run
            refuse(library + " " + mismatch);
            return false;
        }
        std::string missing;
        const auto init = resolve<init_function>(handle, "brevmod_init", missing);
        const auto uninit = resolve<init_function>(handle, "brevmod_uninit", missing);
        const auto create = resolve<create_function>(handle, "brevmod_create_plugin", missing);
        const auto destroy = resolve<destroy_function>(handle, "brevmod_destroy_plugin", missing);
        if (!init || !uninit || !create || !destroy) {
            libraries().erase(handle);
            // Nothing of the module has run but its static set-up, so closing is safe.
            dlclose(handle);
            refuse(library + " lacks one of brevmod_init, brevmod_uninit, brevmod_create_plugin, "
                             "brevmod_destroy_plugin: " + missing);
            return false;
        }
        bool initialised = false;
        try {
            initialised = init();
        } catch (...) {
            refuse(library + ": brevmod_init threw " + current_exception_text());
            libraries().erase(handle);
            return false;
        }
        if (!initialised) {
            refuse(library + ": brevmod_init failed");
            libraries().erase(handle);
            return false;
        }
        shared = std::make_shared<loaded_library>();
        shared->uninit = uninit;
        shared->create = create;
        shared->destroy = destroy;
        shared->initialised = true;
        if (host_.library_initialised) host_.library_initialised();
    } else {
        // The table already holds a reference on the library.
        dlclose(handle);
    }
    library_ = shared;
    create_ = shared->create;
    destroy_ = shared->destroy;
    state_ = module_state::loaded;
    return true;
}

void module::uninit() {
    std::shared_ptr<loaded_library> library;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        library = library_;
    }
    if (!library) return;
    std::lock_guard<std::recursive_mutex> lock(library->lock);
    if (!library->initialised) return;
    library->initialised = false;
    try {
        library->uninit();
    } catch (...) {
        // At exit there is no one left to tell.
    }
}

brevmod* module::make_object(const char* options) {
    std::shared_ptr<loaded_library> library;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        library = library_;
    }
    const std::string& name = description_->name;
    if (!library) {
        set_refusal("module " + name + " is not loaded");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(library->lock);
    if (!library->initialised) {
        set_refusal("module " + name + " has been shut down");
        return nullptr;
    }
    brevmod* object = nullptr;
    try {
        library->create(options, &object);
    } catch (...) {
        set_refusal("module " + name + " threw while making its plug-in: " + current_exception_text());
        return nullptr;
    }
    if (object == nullptr) set_refusal("module " + name + " made no plug-in object");
    return object;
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
