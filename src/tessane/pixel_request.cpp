/*
 * Decides whether a load gives native pixels, from the path's own value or else from one
 * process-wide flag.
 */
#include "tessane/pixel_request.hpp"

#include "brevane/refusal.hpp"

#include <atomic>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

std::atomic<bool> native_setting{false};

}  // namespace

void set_native_pixels(bool native) { native_setting.store(native, std::memory_order_relaxed); }

bool native_pixels() { return native_setting.load(std::memory_order_relaxed); }

bool pixel_request(const std::string* value, bool& native) {
    // Set before any return, so even a refused value leaves the process-wide setting in native,
    // not what the caller had there.
    native = native_pixels();
    if (value == nullptr) return true;
    if (*value == "native" || *value == "default") {
        native = *value == "native";
        return true;
    }
    return brevane::refuse("pixel must be native or default, not '" + *value + "'");
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
