#pragma once
// A sink frames are pushed into.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_CV_EXPORT store_type {
public:
    store_type();
    store_type(const store_type& other);
    store_type& operator=(const store_type& other);
    virtual ~store_type();

    // Whether the store is able to work; when not, the reason is recorded
    // with brevane::set_refusal (cv::last_error() reads it).
    virtual bool init();
    // Takes one frame; whether it carried what the store consumes. A store
    // records why it refused a frame the same way.
    virtual bool push(frame_ptr frame) = 0;
    // Stops or discards pending output.
    virtual frame_ptr flush();
    // Finishes pending output before returning. A store that cannot finish
    // (an output that cannot be put in place, a device that went away)
    // records why with brevane::set_refusal, so a caller that clears the
    // reason before the call reads it from cv::last_error() after.
    virtual void complete();
    virtual bool empty();
};

using store_ptr = boost::shared_ptr<store_type>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
