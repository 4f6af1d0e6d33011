#pragma once
// One plug-in module: its manifest and, once first used, its loaded library.
// A loaded library is never closed: objects it made may outlive every handle
// the framework knows of.
#include "brevane/manifest.hpp"
#include "brevane/module_entry.hpp"

#include <mutex>
#include <string>

namespace vesk {
namespace brevane {

enum class module_state {
    found,     // manifest read, library not opened yet
    loaded,    // library open, entry points resolved, brevmod_init done
    unusable,  // refused or failed; reason says why
};

const char* to_text(module_state state);

class module {
public:
    explicit module(manifest description);
    // A module refused while scanning: its manifest could not be used.
    module(std::string manifest_path, std::string reason);

    // Opens the library on first use; true when the module can make objects.
    bool load();
    // Calls brevmod_uninit once for a loaded module.
    void uninit();

    const manifest& description() const { return description_; }
    module_state state() const;
    std::string reason() const;

    create_function create() const { return create_; }
    destroy_function destroy() const { return destroy_; }

private:
    void refuse(std::string reason);

    manifest description_;
    mutable std::mutex mutex_;
    module_state state_ = module_state::found;
    std::string reason_;
    void* handle_ = nullptr;
    init_function init_ = nullptr;
    init_function uninit_ = nullptr;
    create_function create_ = nullptr;
    destroy_function destroy_ = nullptr;
    bool initialised_ = false;
};

}  // namespace brevane
}  // namespace vesk
