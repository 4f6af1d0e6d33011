/*
 * Keeps one refusal reason per thread, so threads don't overwrite each other's; a new reason
 * replaces the old.
 */
#include "brevane/refusal.hpp"

namespace vesk {
namespace brevane {
namespace {

std::string& reason_of_this_thread() {
    thread_local std::string reason;
    return reason;
}

}  // namespace

void set_refusal(std::string reason) { reason_of_this_thread() = std::move(reason); }

bool refuse(std::string reason) {
    set_refusal(std::move(reason));
    return false;
}

std::nullptr_t refused(std::string reason) {
    set_refusal(std::move(reason));
    return nullptr;
}

// The reference shows later changes on this thread, so copy it to keep a reason.
const std::string& last_refusal() { return reason_of_this_thread(); }

void clear_refusal() { reason_of_this_thread().clear(); }

}  // namespace brevane
}  // namespace vesk
