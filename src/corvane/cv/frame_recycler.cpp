#include "corvane/cv/frame_recycler.hpp"

#include <boost/make_shared.hpp>

namespace vesk {
namespace corvane {
namespace cv {

frame_ptr frame_recycler::frame() {
    for (kept_frame& entry : kept_) {
        // Only the recycler holds it: no caller can see it change.
        if (!entry.frame || entry.frame.use_count() != 1) continue;
        frame_type& frame = *entry.frame;
        frame.set_image(picture_ptr());
        frame.set_pts(0.0);
        frame.set_position(0);
        frame.set_duration(0.0);
        frame.set_sar(1, 1);
        return entry.frame;
    }
    kept_frame& entry = kept_[next_];
    next_ = (next_ + 1) % kept_.size();
    entry = kept_frame{boost::make_shared<frame_type>(), nullptr, shape{}};
    return entry.frame;
}

frame_recycler::kept_frame* frame_recycler::entry_of(const frame_ptr& frame) {
    for (kept_frame& entry : kept_)
        if (entry.frame == frame) return &entry;
    return nullptr;
}

audio_ptr frame_recycler::block(const frame_ptr& frame, sample_type type, int frequency, int channels, int samples,
                                int significant_bits) {
    const shape wanted{type, frequency, channels, samples, significant_bits};
    kept_frame* entry = entry_of(frame);
    if (entry != nullptr) {
        audio_ptr carried = frame->get_audio();
        // Held by the frame and by carried alone, with a format only it holds,
        // and the very block made for this frame (a caller may have set another).
        if (carried && carried.get() == entry->block && carried.use_count() == 2 &&
            carried->format().use_count() == 1 && entry->made == wanted) {
            carried->tag_real = 0.0;
            carried->tag_int = 0;
            return carried;
        }
    }
    audio_ptr made = make_block(type, frequency, channels, samples, significant_bits);
    if (entry != nullptr) {
        entry->block = made.get();
        entry->made = wanted;
    }
    return made;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
