#include "brevane/stop_request.hpp"

namespace vesk {
namespace brevane {
namespace {

thread_local stop_scope* current = nullptr;

}  // namespace

const char* const stopped_reason = "interrupted";

bool stop_requested() {
    stop_scope* scope = current;
    return scope != nullptr && scope->ask();
}

bool stop_scope::ask() {
    if (shared_ != nullptr) return shared_->stopped();
    if (stopped()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_poll_) return false;
    next_poll_ = now + poll_interval;
    if (poll_ && poll_()) stopped_.store(true, std::memory_order_release);
    return stopped();
}

stop_scope::stop_scope(std::function<bool()> poll) : poll_(std::move(poll)), outer_(current) { current = this; }

stop_scope::~stop_scope() {
    if (current == this) current = outer_;
}

stop_share::stop_share() : owner_(current) {
    // A worker that shares its work on adopts the owner it adopted.
    while (owner_ != nullptr && owner_->shared_ != nullptr) owner_ = owner_->shared_;
}

stop_share::adoption::adoption(const stop_share& share) {
    // The owner's own thread keeps its scope, which polls.
    if (share.owner_ == nullptr || share.owner_ == current) return;
    view_.shared_ = share.owner_;
    view_.outer_ = current;
    current = &view_;
}

stop_share::adoption::~adoption() = default;

}  // namespace brevane
}  // namespace vesk
