/*
 * Escapes text for a terminal. Printable ASCII returns at once; anything else is decoded to wide
 * characters and rebuilt one by one, so that control characters and stray bytes can be told from
 * valid text.
 */
#include "printable_text.hpp"

#include "brevane/string.hpp"

#include <cstdio>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

std::string hex_escape(const char* form, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace

std::string printable(const std::string& text) {
    bool plain = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up also take the slow path, since they may encode a C1 control.
        if (byte < 0x20 || byte >= 0x7F) plain = false;
    }
    if (plain) return text;
    std::string out;
    // Decoding escapes every byte that is not UTF-8 as U+DC80..U+DCFF.
    for (const wchar_t unit : brevane::to_wstring(text)) {
        const auto value = static_cast<unsigned>(unit);
        if (value >= 0xDC80 && value <= 0xDCFF) {
            // A stray byte 0x9B decodes to U+DC9B and is written as \x9B.
            out += hex_escape("\\x%02X", value - 0xDC00);
        } else if (value == '\t') {
            out += "\\t";
        } else if (value == '\n') {
            out += "\\n";
        } else if (value == '\r') {
            out += "\\r";
        } else if (value == 0x1B) {
            out += "\\e";
        } else if (value < 0x20 || value == 0x7F) {
            out += hex_escape("\\x%02X", value);
        } else if (value >= 0x80 && value <= 0x9F) {
            out += hex_escape("\\u%04x", value);
        } else {
            out += brevane::to_string(std::wstring(1, unit));
        }
    }
    return out;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
