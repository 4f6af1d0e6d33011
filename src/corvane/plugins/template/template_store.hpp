#pragma once
// Writes the picture of every pushed frame to standard output as one raw PPM
// image, back to back, so a clip can be piped into any PPM stream reader.
#include "corvane/cv/store_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class template_store : public store_type {
public:
    template_store() = default;
    template_store(const template_store& other) = default;
    template_store& operator=(const template_store& other) = default;
    ~template_store() override = default;

    // True when the frame's picture was written and flushed. False, with
    // nothing written, for a frame without a picture or one that does not
    // convert to r8g8b8; false too when standard output refuses the bytes
    // (closed, full, a broken pipe).
    bool push(frame_ptr frame) override;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
