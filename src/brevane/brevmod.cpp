#include "brevane/brevmod.hpp"

namespace vesk {
namespace brevane {

brevmod::~brevmod() = default;

}  // namespace brevane
}  // namespace vesk
