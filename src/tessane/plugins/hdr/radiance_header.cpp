#include "radiance_header.hpp"

#include "brevane/refusal.hpp"

#include <cctype>
#include <climits>
#include <cstring>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

const char* skip_space(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// scanf's %d: blanks, an optional sign, at least one digit.
bool scan_int(const char*& p, int& value) {
    p = skip_space(p);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (!negative && magnitude > INT_MAX) return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// A literal of the pattern; a blank in it matches any run of blanks, even none.
bool scan_literal(const char*& p, const char* literal) {
    for (; *literal != '\0'; ++literal) {
        if (*literal == ' ') {
            p = skip_space(p);
        } else if (*p == *literal) {
            ++p;
        } else {
            return false;
        }
    }
    return true;
}

bool is_blank_line(const header_line& line) { return line.length == 1 && line.text[0] == '\n'; }

}  // namespace

bool read_header_line(byte_source& source, header_line& line) {
    line.length = 0;
    bool read_any = false;
    bool line_ended = false;
    while (!line_ended) {
        const std::size_t have = source.fill(1);
        if (have == 0) break;
        read_any = true;
        const unsigned char* start = source.position();
        const void* newline = std::memchr(start, '\n', have);
        const std::size_t span =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - start) + 1 : have;
        const std::size_t room = header_line::capacity - 1 - line.length;
        const std::size_t kept = span < room ? span : room;
        std::memcpy(line.text + line.length, start, kept);
        line.length += kept;
        source.skip(span);
        line_ended = newline != nullptr;
    }
    line.text[line.length] = '\0';
    return read_any;
}

bool parse_resolution(const char* text, int& height, int& width) {
    const char* p = text;
    return scan_literal(p, "-Y ") && scan_int(p, height) && scan_literal(p, " +X ") && scan_int(p, width);
}

bool read_radiance_header(byte_source& source, int& height, int& width) {
    header_line line;
    if (!read_header_line(source, line) || line.text[0] != '#' || line.text[1] != '?')
        return brevane::refuse("not a Radiance picture: no '#?' line first");
    if (!read_header_line(source, line) || line.text[0] == '\0')
        return brevane::refuse("the file ends after its first line");
    // FORMAT, GAMMA and EXPOSURE lines change nothing in the decoded values (a
    // missing or other FORMAT is read as RGBE all the same), so every header
    // line up to the blank one is passed over.
    while (!is_blank_line(line))
        if (!read_header_line(source, line)) return brevane::refuse("the header has no blank line to end it");
    if (!read_header_line(source, line)) return brevane::refuse("the file ends before the resolution line");
    return parse_resolution(line.text, height, width) ||
           brevane::refuse("the resolution line is not \"-Y height +X width\"");
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
