#pragma once
// Text from outside (manifests, file names, reasons from plug-ins and the
// loader) on its way to a terminal: control characters in it would move the
// cursor, retitle the window or worse, so they are shown escaped.
#include <string>

namespace vesk {
namespace corvane {
namespace tool {

// The text with C0 control characters and DEL written as \t, \n, \r, \e or
// \xNN, C1 control characters as \u0080..\u009f, and bytes that are not
// UTF-8 as \xNN. Everything else, printable UTF-8 and backslashes included,
// passes unchanged.
std::string printable(const std::string& text);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
