// A module whose plug-in object is not a media plug-in.
#include "brevane/module_entry.hpp"

namespace {
struct other_plugin : vesk::brevane::brevmod {};
}  // namespace

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(other_plugin)
