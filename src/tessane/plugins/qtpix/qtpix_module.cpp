// Entry points of the qtpix module.
#include "brevane/module_entry.hpp"
#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::QTPIX::QTPIX_plugin)
