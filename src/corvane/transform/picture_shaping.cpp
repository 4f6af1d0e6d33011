#include "corvane/transform/picture_shaping.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// Defined here so that the class's type information lives in this library
// alone, which dynamic_cast across the modules' boundaries relies on.
picture_shaping::~picture_shaping() = default;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
