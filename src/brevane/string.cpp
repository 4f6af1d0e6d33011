#include "brevane/string.hpp"

namespace vesk {
namespace brevane {
namespace {

constexpr wchar_t replacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces, 0 for bytes that cannot lead.
int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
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
        if (length == 1) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        if (length == 0 || i + 1 >= count || !second_byte_allowed(lead, bytes[i + 1])) {
            out += replacement;
            ++i;
            continue;
        }
        char32_t value = lead & (0xFF >> (length + 1));
        int taken = 1;
        while (taken < length && i + taken < count &&
               (taken == 1 || is_continuation(bytes[i + taken]))) {
            value = (value << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        if (taken < length) {
            // A truncated sequence counts as one bad unit; decoding resumes at
            // the byte that broke it.
            out += replacement;
            i += taken;
            continue;
        }
        out += static_cast<wchar_t>(value);
        i += length;
    }
    return out;
}

string to_string(const wstring& wide) {
    string out;
    out.reserve(wide.size());
    for (wchar_t unit : wide) {
        auto value = static_cast<char32_t>(unit);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = replacement;
        append_utf8(out, value);
    }
    return out;
}

}  // namespace brevane
}  // namespace vesk
