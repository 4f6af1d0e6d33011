#include "tessane/stored_format.hpp"

namespace vesk {
namespace tessane {
namespace ts {
namespace {

thread_local std::string last_stored;

}  // namespace

std::string stored_format() { return last_stored; }

void set_stored_format(std::string name) { last_stored = std::move(name); }

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
