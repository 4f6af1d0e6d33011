/*
 * Holds the process-wide limit on picture bytes and tests a request against it, recording the
 * figures when it refuses.
 */
#include "tessane/picture_limit.hpp"

#include "brevane/refusal.hpp"

#include <atomic>
#include <climits>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

// Access is relaxed, since no other data is published through this value.
std::atomic<std::int64_t> limit{INT_MAX};

}  // namespace

std::int64_t max_picture_bytes() { return limit.load(std::memory_order_relaxed); }

void set_max_picture_bytes(std::int64_t bytes) {
    // -5 becomes 0 and 3000000000 becomes 2147483647.
    limit.store(bytes < 0 ? 0 : bytes > INT_MAX ? INT_MAX : bytes, std::memory_order_relaxed);
}

bool picture_bytes_allowed(std::int64_t bytes, std::int64_t width, std::int64_t height, std::int64_t depth) {
    const std::int64_t most = max_picture_bytes();
    // A size equal to the limit passes, so a limit of 0 still allows a picture of 0 bytes.
    if (bytes <= most) return true;
    const std::string size = std::to_string(width) + "x" + std::to_string(height) +
                             (depth == 1 ? std::string() : "x" + std::to_string(depth));
    return brevane::refuse("a " + size + " picture needs " + std::to_string(bytes) + " bytes, more than the limit of " +
                           std::to_string(most) + " (ts::set_max_picture_bytes)");
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
