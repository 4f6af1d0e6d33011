#pragma once
// One plug-in module: its manifest and, once first used, its loaded library.
// A loaded library is never closed: objects it made may outlive every handle
// the framework knows of.
#include "brevane/manifest.hpp"
#include "brevane/module_entry.hpp"

#include <functional>
#include <memory>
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

struct loaded_library;  // module.cpp

// What the registry hands each module it lists: whether the framework has
// shut down (nothing loads from then on), and what to do once a library is
// initialised (arrange for its brevmod_uninit at exit).
struct module_host {
    std::function<bool()> shut_down;
    std::function<void()> library_initialised;
};

class module {
public:
    explicit module(manifest description, module_host host = {});
    // The registry's records share the manifest it read, or found in its cache.
    explicit module(std::shared_ptr<const manifest> description, module_host host = {});
    // A module refused while scanning: its manifest could not be used.
    module(std::string manifest_path, std::string reason);

    // Opens the library on first use; true when the module is loaded. Every
    // record of one library shares its one brevmod_init: a library opened
    // again (a second manifest naming it, a record made again by a rescan
    // racing this load) is initialised only once. A file that is not a
    // regular file or a library cut short is refused without opening it, one
    // that exports no brevmod_abi or another version is closed again before
    // any of its code runs, and nothing loads once the framework has shut down.
    bool load();
    // Everything load() checks before it opens the library, and nothing it
    // runs: where the library lies, who owns it and may write it
    // (module_trust.hpp), whether it is whole and exports our ABI. False, with
    // the module then unusable and the reason kept, when it would be refused;
    // listing modules asks this and opens none.
    bool inspect();
    // Calls brevmod_uninit once for a loaded library, whichever of its records
    // asks; from then on it makes no objects.
    void uninit();
    // A new plug-in object of the loaded module, or null with the reason
    // recorded (set_refusal) when it is not loaded, has been shut down, makes
    // nothing, or throws: an exception of any type from the module's code is
    // turned into that failure here.
    brevmod* make_object(const char* options);

    const manifest& description() const { return *description_; }
    module_state state() const;
    std::string reason() const;

    create_function create() const { return create_; }
    destroy_function destroy() const { return destroy_; }

private:
    void refuse(std::string reason);
    bool inspect_locked();

    std::shared_ptr<const manifest> description_;
    module_host host_;
    mutable std::mutex mutex_;
    module_state state_ = module_state::found;
    std::string reason_;
    std::string library_file_;  // the library's real path once inspected
    std::shared_ptr<loaded_library> library_;
    create_function create_ = nullptr;
    destroy_function destroy_ = nullptr;
};

}  // namespace brevane
}  // namespace vesk
