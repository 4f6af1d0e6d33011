#pragma once
// Qt's own lines ("libpng error: Read Error", "QWebpHandler::write() source
// image too large for WebP: ...") go to the reason of the read or write that
// caused them, never to standard error. While a qt_messages lives, Qt's
// message handler is the module's: messages from the thread that holds it
// are kept for it, those of other threads go to the handler that was there
// before. The handler is Qt's one for the whole process; the last holder
// puts the earlier one back.
#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

class qt_messages {
public:
    qt_messages();
    ~qt_messages();
    qt_messages(const qt_messages&) = delete;
    qt_messages& operator=(const qt_messages&) = delete;

    // "text" followed by " (<Qt's last line>)" when Qt said something on this thread.
    std::string with(const std::string& text) const;
};

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
