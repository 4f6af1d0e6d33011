#pragma once
// A synthetic clip: 250 frames of 512 x 512 r8g8b8 grey at 25 frames per
// second, the grey level rising with the position. Reads nothing.
#include "corvane/cv/input_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class template_input : public input_type {
public:
    template_input() = default;
    template_input(const template_input& other) = default;
    template_input& operator=(const template_input& other) = default;
    ~template_input() override = default;

    CORVANE_INPUT_QUERIES
    // A new frame at the current position; the position does not move.
    frame_ptr fetch() override;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
