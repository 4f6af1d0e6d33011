/*
 * Stores pushed pictures under the target's file names. init checks that a writer exists for the
 * first name before any frame comes, push writes one picture at a time, and complete commits what
 * files_ collected. next_ carries the current number between them.
 */
#include "still_store.hpp"

#include "brevane/refusal.hpp"
#include "brevane/registry.hpp"
#include "tessane/image_io.hpp"

#include <climits>

namespace vesk {
namespace corvane {
namespace cv {

bool still_store::init() {
    const std::string first = target_.file(static_cast<int>(next_));
    if (brevane::registry::instance().candidates("tessane", "output", target_.file_uri(static_cast<int>(next_))).empty())
        return brevane::refuse("no image module writes '" + first + "'");
    return true;
}

bool still_store::push(frame_ptr frame) {
    const picture_ptr picture = frame ? frame->get_image() : picture_ptr();
    if (!picture) return brevane::refuse("the frame has no picture");
    // Numbers run up to INT_MAX, which names a file too.
    if (next_ > INT_MAX) return brevane::refuse("the sequence has run out of numbers");
    bool stored = false;
    {
        // The capture spans just the store call, so that the file written there is collected in
        // files_.
        const brevane::pending_files::capture capture(files_);
        stored = tessane::ts::store(target_.file_uri(static_cast<int>(next_)), picture);
    }
    if (!stored) return brevane::refuse(tessane::ts::last_error());
    // Counted after success only: a refused frame leaves its number to the next one.
    if (target_.pattern) ++next_;
    return true;
}

void still_store::complete() { files_.commit(); }

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
