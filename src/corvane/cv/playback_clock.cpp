#include "corvane/cv/playback_clock.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// Defined here so that the class's type information lives in this library
// alone, for dynamic_cast across the modules that implement it.
playback_clock::~playback_clock() = default;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
