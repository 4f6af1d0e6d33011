#pragma once
// A handle on one candidate module that can create its plug-in object.
#include "brevane/brevmod.hpp"
#include "brevane/string.hpp"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace vesk {
namespace brevane {

// The framework's own records, defined in headers it does not install.
class module;
struct manifest;

class plugin_proxy {
public:
    explicit plugin_proxy(std::shared_ptr<module> source);

    // Loads the module if needed and creates its plug-in object; empty, with
    // the reason recorded (set_refusal), when the module cannot be loaded, has
    // been shut down, creates nothing or throws. The object is destroyed through
    // the module's brevmod_destroy_plugin when the last owner lets go.
    boost::shared_ptr<brevmod> create_plugin(const string& options) const;

    // The candidate's manifest (brevane/manifest.hpp, inside the framework).
    const manifest& description() const;

private:
    std::shared_ptr<module> source_;
};

}  // namespace brevane
}  // namespace vesk
