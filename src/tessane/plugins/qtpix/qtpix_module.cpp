// The qtpix module: every picture format the Qt found here reads and writes
// (https://doc.qt.io/qt-6/qimagereader.html), through QTPIX_plugin
// (qt_reader.cpp, qt_writer.cpp).
#include "brevane/module_entry.hpp"
#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

BREVANE_DEFINE_NOOP_INIT()
BREVANE_DEFINE_PLUGIN_FACTORY(vesk::tessane::plugins::QTPIX::QTPIX_plugin)
