#include "brevane/plugin_proxy.hpp"

namespace vesk {
namespace brevane {

plugin_proxy::plugin_proxy(std::shared_ptr<module> source) : source_(std::move(source)) {}

boost::shared_ptr<brevmod> plugin_proxy::create_plugin(const string& options) const {
    if (!source_->load()) return {};
    brevmod* object = nullptr;
    source_->create()(options.c_str(), &object);
    if (object == nullptr) return {};
    // The deleter keeps the module record alive with the object.
    std::shared_ptr<module> owner = source_;
    return boost::shared_ptr<brevmod>(object, [owner](brevmod* doomed) { owner->destroy()(doomed); });
}

}  // namespace brevane
}  // namespace vesk
