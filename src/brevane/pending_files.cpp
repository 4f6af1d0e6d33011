/*
 * Keeps the files a store is writing until commit puts them in place or discard drops them. Each
 * file goes through open, then written, then commit, and open_descriptors_ follows how many still
 * hold a descriptor. A thread-local pointer lets code deeper in the call reach the current store's
 * files.
 */
#include "brevane/pending_files.hpp"

#include "brevane/refusal.hpp"

#include <algorithm>

namespace vesk {
namespace brevane {
namespace {

// Descriptors one store keeps open on files it has finished writing; well
// under the usual limit of 1024 a process may hold.
constexpr std::size_t open_descriptor_budget = 64;

thread_local pending_files* capturing = nullptr;

}  // namespace

pending_files::~pending_files() { discard(); }

replacing_file* pending_files::open(const std::string& target) {
    for (auto& file : files_)
        if (file->target() == target) {
            // The earlier file for this target goes first, so it is gone even if the new open
            // fails.
            drop(file.get());
            break;
        }
    auto file = std::make_unique<replacing_file>();
    if (!file->open(target)) return nullptr;
    files_.push_back(std::move(file));
    ++open_descriptors_;
    return files_.back().get();
}

bool pending_files::written(replacing_file* file) {
    // With 64 open the file keeps its descriptor; the 65th is set aside.
    if (open_descriptors_ <= open_descriptor_budget || file->in_place()) return true;
    if (file->set_aside()) {
        --open_descriptors_;
        return true;
    }
    // Copied before drop, since last_refusal returns a reference that cleanup could change.
    const std::string reason = last_refusal();
    drop(file);
    return refuse(reason);
}

void pending_files::drop(replacing_file* file) {
    const auto found = std::find_if(files_.begin(), files_.end(), [&](const auto& held) { return held.get() == file; });
    if (found == files_.end()) return;
    if ((*found)->descriptor() >= 0) --open_descriptors_;
    files_.erase(found);
}

bool pending_files::commit() {
    bool done = true;
    // All files are prepared before any is renamed, so a failure here leaves every target
    // untouched.
    for (auto& file : files_)
        if (!file->prepare()) {
            done = false;
            break;
        }
    for (auto& file : files_)
        if (done && !file->put_in_place()) done = false;
    const std::string reason = done ? std::string() : last_refusal();
    discard();
    return done || refuse(reason);
}

void pending_files::discard() {
    files_.clear();
    open_descriptors_ = 0;
}

// Captures nest: each restores the one it found, so they must end in reverse order on the same
// thread.
pending_files::capture::capture(pending_files& files) : former_(capturing) { capturing = &files; }
pending_files::capture::~capture() { capturing = former_; }

pending_files* pending_files::captured() { return capturing; }

}  // namespace brevane
}  // namespace vesk
