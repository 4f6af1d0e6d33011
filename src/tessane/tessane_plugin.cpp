/*
 * Gives the plug-in base its out-of-line special members; assignment leaves the target, its
 * brevmod part included, unchanged.
 */
#include "tessane/tessane_plugin.hpp"

namespace vesk {
namespace tessane {
namespace ts {

tessane_plugin::tessane_plugin() = default;
tessane_plugin::tessane_plugin(const tessane_plugin& other) = default;
tessane_plugin& tessane_plugin::operator=(const tessane_plugin&) { return *this; }
tessane_plugin::~tessane_plugin() = default;

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
