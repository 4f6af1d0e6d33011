#pragma once
/// @file
/// A sink frames are pushed into: a file being written, a playback device,
/// standard output.
///
/// The life of a store: create_store() with a sample frame (a file store
/// takes its rate and channels from it), init() to learn whether it can work,
/// push() each frame in order, complete() to finish. A store that writes a
/// file puts nothing complete in place before complete(); a store dropped
/// without it leaves the target as it was.
///
/// Failures: init() and push() answer false and record why with
/// brevane::set_refusal(), which cv::last_error() reads on the same thread.
/// Threads: a store is used by one thread at a time unless its plug-in says
/// otherwise.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/media_tags.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_CV_EXPORT store_type {
public:
    store_type();
    store_type(const store_type& other);
    store_type& operator=(const store_type& other);
    virtual ~store_type();

    /// Whether the store is able to work (true by default); when not, the
    /// reason is recorded with brevane::set_refusal (cv::last_error() reads it).
    virtual bool init();
    /// Takes one frame; whether it carried what the store consumes. The store
    /// may keep the frame (and so its picture and audio) as long as it needs.
    /// A store records why it refused a frame the same way.
    virtual bool push(frame_ptr frame) = 0;
    /// The tags and chapters the output is to carry (an input's, for a copy),
    /// under those the store's URI sets itself (`?title=...`); given before
    /// the first push. A store keeps what its format holds and leaves the
    /// rest. False, with the reason recorded, when it is too late (the store
    /// has begun writing). By default the tags are left: true.
    virtual bool set_tags(const media_tags& tags);
    /// Stops or discards pending output; answers a frame pointer, empty by default.
    virtual frame_ptr flush();
    /// Finishes pending output before returning (a file is put in place, queued
    /// audio is played out). A store that cannot finish (an output that cannot
    /// be put in place, a device that went away) records why with
    /// brevane::set_refusal, so a caller that clears the reason before the
    /// call reads it from cv::last_error() after.
    virtual void complete();
    /// Answers by the store's own rule; false by default.
    virtual bool empty();
};

/// How stores are held and passed.
using store_ptr = boost::shared_ptr<store_type>;

/// Calls store.complete() and answers whether the store finished: the
/// reason is cleared first, so false means complete() recorded why it could
/// not (cv::last_error() reads it). Every caller that must know whether the
/// output is in place asks this way.
CORVANE_CV_EXPORT bool completed(store_type& store);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
