/*
 * Counts holders per process, to install and remove one Qt message handler, and per thread, to
 * choose whether a message is kept for with() or forwarded.
 */
#include "tessane/plugins/qtpix/qt_messages.hpp"

#include <QtGlobal>
#include <QString>

#include <cstdio>
#include <mutex>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {
namespace {

std::mutex install_lock;
int holders = 0;
QtMessageHandler earlier = nullptr;

// Per thread, so a qt_messages must be destroyed on the thread that made it.
thread_local int held_here = 0;
thread_local std::string last_line;

void keep_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (held_here > 0) {
        last_line = message.toStdString();
        return;
    }
    QtMessageHandler forward = nullptr;
    {
        // Held for the copy only: a forwarded-to handler that made a qt_messages under it would
        // deadlock.
        std::lock_guard<std::mutex> held(install_lock);
        forward = earlier;
    }
    if (forward != nullptr)
        forward(type, context, message);
    else  // what Qt's own handler does with a line of another thread
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

qt_messages::qt_messages() {
    // A nested holder keeps the line already caught.
    if (held_here++ == 0) last_line.clear();
    std::lock_guard<std::mutex> held(install_lock);
    // A second holder saving the result would store keep_message itself, which would then forward
    // to itself endlessly.
    if (holders++ == 0) earlier = qInstallMessageHandler(keep_message);
}

qt_messages::~qt_messages() {
    --held_here;
    std::lock_guard<std::mutex> held(install_lock);
    if (--holders == 0) qInstallMessageHandler(earlier);
}

std::string qt_messages::with(const std::string& text) const {
    return last_line.empty() ? text : text + " (" + last_line + ")";
}

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
