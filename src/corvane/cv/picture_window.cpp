#include "corvane/cv/picture_window.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// The type information of the class lives in this library alone.
picture_window::~picture_window() = default;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
