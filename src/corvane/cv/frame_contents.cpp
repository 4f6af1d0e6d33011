/*
 * Builds the wording from whichever of picture and audio the frame holds, the picture first.
 */
#include "corvane/cv/frame_contents.hpp"

namespace vesk {
namespace corvane {
namespace cv {

std::string frame_contents(const frame_ptr& frame) {
    if (!frame) return "nothing";
    const auto picture = frame->get_image();
    const bool audio = static_cast<bool>(frame->get_audio());
    std::string text;
    if (picture) text = "a " + std::to_string(picture->width()) + "x" + std::to_string(picture->height()) + " picture";
    // The joining word depends on text already being there, so audio alone reads "audio", not "
    // and audio".
    if (audio) text += std::string(text.empty() ? "" : " and ") + "audio";
    return text.empty() ? "nothing" : text;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
