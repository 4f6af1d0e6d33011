#pragma once
/// @file
/// What a frame carries, in words, for messages about it: "a 640x480
/// picture", "audio", "a 640x480 picture and audio", or "nothing" (also for
/// an empty pointer). The tool and the Python package say it the same way.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

CORVANE_CV_EXPORT std::string frame_contents(const frame_ptr& frame);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
