#include "tessane/plugins/qtpix/qt_thread_anchor.hpp"

#include <QObject>

#include <dlfcn.h>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

QObject* make_anchor() {
    // The module stays loaded to the end, so the pointer below stays where
    // a leak checker looks, and Qt's objects never outlive the code that
    // made them.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&make_anchor), &self) != 0 && self.dli_fname != nullptr)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return new QObject;
}

}  // namespace

void anchor_qt_thread_data() {
    // Volatile: the pointer is kept, though nothing reads it.
    static QObject* volatile const anchor = make_anchor();
    static_cast<void>(anchor);
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
