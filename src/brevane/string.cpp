/*
 * Converts between UTF-8 bytes and wide text so that a byte string survives the round trip.
 * Decoding walks the bytes from left to right, checks a whole sequence before taking it, and turns
 * a byte that fails into a lone surrogate. Encoding goes unit by unit and looks for those
 * surrogates first, so each becomes its single byte again. Both directions share the escape
 * constants and keep no state between calls.
 */
#include "brevane/string.hpp"

namespace vesk {
namespace brevane {
namespace {

constexpr wchar_t replacement = 0xFFFD;
// Undecodable byte b stands as the lone surrogate escape_base + b.
constexpr char32_t escape_base = 0xDC00;
// Bytes below 0x80 decode as themselves, so only 0x80 to 0xFF ever need an escape: a stray 0xE9
// becomes U+DCE9.
constexpr char32_t first_escape = escape_base + 0x80, last_escape = escape_base + 0xFF;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces, 0 for bytes that cannot lead.
int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // both get 0.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The second byte is further limited for some leads (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool second_byte_allowed(unsigned char lead, unsigned char second) {
    if (!is_continuation(second)) return false;
    if (lead == 0xE0) return second >= 0xA0;
    if (lead == 0xED) return second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90;
    if (lead == 0xF4) return second <= 0x8F;
    return true;
}

void append_utf8(string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace

wstring to_wstring(const string& utf8) {
    wstring out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t count = utf8.size();
    std::size_t i = 0;
    while (i < count) {
        const unsigned char lead = bytes[i];
        const int length = sequence_length(lead);
        // The length test comes first so that the reads of bytes[i + 1] and beyond stay inside the
        // string.
        bool whole = length > 0 && i + static_cast<std::size_t>(length) <= count;
        if (whole && length > 1) whole = second_byte_allowed(lead, bytes[i + 1]);
        for (int k = 2; whole && k < length; ++k) whole = is_continuation(bytes[i + k]);
        if (!whole) {
            // One byte at a time, so the bytes after it decode on their own.
            out += static_cast<wchar_t>(escape_base + lead);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: for two bytes 0xFF >> 3 is 0x1F, so C3 A9 gives
        // 3, then 3 << 6 | 0x29 = U+00E9.
        char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) value = (value << 6) | (bytes[i + k] & 0x3F);
        out += static_cast<wchar_t>(value);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

string to_string(const wstring& wide) {
    string out;
    out.reserve(wide.size());
    for (wchar_t unit : wide) {
        auto value = static_cast<char32_t>(unit);
        // Must precede the surrogate test below, whose range includes these escapes and would turn
        // them into U+FFFD.
        if (value >= first_escape && value <= last_escape) {
            out += static_cast<char>(value - escape_base);
            continue;
        }
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = replacement;
        append_utf8(out, value);
    }
    return out;
}

}  // namespace brevane
}  // namespace vesk
