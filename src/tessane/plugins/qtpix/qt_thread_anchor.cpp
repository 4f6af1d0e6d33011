#include "tessane/plugins/qtpix/qt_thread_anchor.hpp"

#include <QObject>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

void anchor_qt_thread_data() {
    // Reachable to the end, so no leak to a leak checker.
    static QObject* const anchor = new QObject;
    static_cast<void>(anchor);
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
