/*
 * Creates plug-in objects from one module, which the proxy shares with the objects it hands out.
 */
#include "brevane/plugin_proxy.hpp"

#include "brevane/module.hpp"
#include "brevane/refusal.hpp"

namespace vesk {
namespace brevane {

plugin_proxy::plugin_proxy(std::shared_ptr<module> source) : source_(std::move(source)) {}

const manifest& plugin_proxy::description() const { return source_->description(); }

boost::shared_ptr<brevmod> plugin_proxy::create_plugin(const string& options) const {
    // Loading comes before make_object, and its failure is recorded together with the module's own
    // reason.
    if (!source_->load()) {
        set_refusal("module " + source_->description().name + " does not load: " + source_->reason());
        return {};
    }
    brevmod* object = source_->make_object(options.c_str());
    if (object == nullptr) return {};
    // The deleter keeps the module record alive with the object.
    std::shared_ptr<module> owner = source_;
    // The captured pointer lets an object outlive this proxy and still reach its module's destroy
    // function.
    return boost::shared_ptr<brevmod>(object, [owner](brevmod* doomed) { owner->destroy()(doomed); });
}

}  // namespace brevane
}  // namespace vesk
