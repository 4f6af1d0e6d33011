/*
 * Splits a text into scheme, path, query and fragment, and builds file URIs in the same syntax.
 * parse_uri finds the scheme first, since it decides whether the text may be taken whole as a file
 * name and whether the path is percent-decoded. Separators are located in the raw text and the
 * pieces decoded afterwards, so an encoded '?', '#', '&' or '=' stays data. A foreign host is
 * reported through the problem field, with the path left empty.
 */
#include "brevane/uri.hpp"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace vesk {
namespace brevane {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lower(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%3F" becomes '?'; a '%' not followed by two hex digits, or one that would
// make a NUL byte, stays as written.
std::string percent_decoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
            // high | low is 0 only for "%00"; a decoded NUL would end the text early wherever it
            // is read as a C string.
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out += static_cast<char>(high * 16 + low);
                // Decoded output is not scanned again: "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Length of the scheme before its ':', or 0 when the text has none.
std::size_t scheme_length(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    // A '/' or '?' before the colon fails here, so "dir/a:b" stays a plain path.
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return colon;
}

// Follows symlinks and accepts directories too; any stat failure, a denied search permission
// included, counts as absent.
bool file_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::vector<std::pair<std::string, std::string>> query_parameters(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t begin = 0;
    // After the last item begin is size() + 1, which stops the loop; an empty query makes one pass
    // and adds nothing.
    while (begin <= query.size()) {
        std::size_t end = query.find('&', begin);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(begin, end - begin);
        if (!item.empty()) {
            // Only the first '=' divides, so "a=b=c" is a with the value "b=c".
            const auto equals = item.find('=');
            if (equals == std::string::npos)
                out.emplace_back(percent_decoded(item), std::string());
            else
                out.emplace_back(percent_decoded(item.substr(0, equals)), percent_decoded(item.substr(equals + 1)));
        }
        begin = end + 1;
    }
    return out;
}

// The local file a file URI names: "file:///a", "file://localhost/a", "file:/a"
// and "file:a". Another machine's file ("file://server/a") names none: its
// path would read as "//server/a", which is "/server/a" here.
std::string file_uri_path(const std::string& rest, std::string& problem) {
    if (rest.compare(0, 2, "//") != 0) return percent_decoded(rest);
    const auto slash = rest.find('/', 2);
    // For "//LocalHost/a" the slash is at 11, so the 9 characters from index 2 form the host,
    // compared without regard to case.
    const std::string host = lower(rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2));
    if (host.empty() || host == "localhost") return slash == std::string::npos ? "/" : percent_decoded(rest.substr(slash));
    problem = "a file URI names a file of this machine, not of '" + percent_decoded(host) +
              "' (write file:///path or file://localhost/path)";
    return std::string();
}

std::string last_extension(const std::string& path) {
    // Cutting the directory off first keeps "/a.d/file" from yielding ".d/file"; "x.tar.gz" gives
    // ".gz", and ".hidden" counts as an extension as a whole.
    const auto slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = leaf.rfind('.');
    return dot == std::string::npos ? std::string() : lower(leaf.substr(dot));
}

}  // namespace

std::optional<std::string> uri::parameter(const std::string& name) const {
    std::optional<std::string> value;
    // No early exit: a later duplicate overwrites, so "fps=5&fps=9" gives "9". A flag yields an
    // empty string, a missing name no value.
    for (const auto& item : query)
        if (item.first == name) value = item.second;
    return value;
}

bool uri::path_ends_with(const std::string& lower_case_suffix) const {
    if (path.size() < lower_case_suffix.size()) return false;
    const std::size_t start = path.size() - lower_case_suffix.size();
    for (std::size_t i = 0; i < lower_case_suffix.size(); ++i)
        if (lower(path[start + i]) != lower_case_suffix[i]) return false;
    return true;
}

uri parse_uri(const std::string& text) {
    uri result;
    result.text = text;
    const std::size_t scheme_end = scheme_length(text);
    const std::size_t rest_begin = scheme_end == 0 ? 0 : scheme_end + 1;
    if (scheme_end != 0) result.scheme = lower(text.substr(0, scheme_end));

    const bool plain = result.scheme.empty();
    const auto query_or_fragment = text.find_first_of("?#", rest_begin);
    if (plain && (query_or_fragment == std::string::npos || file_exists(text))) {
        result.path = text;
        result.extension = last_extension(result.path);
        return result;
    }

    const auto hash = text.find('#', rest_begin);
    // The fragment is cut off before the query is sought, so in "a#b?c" the '?' belongs to the
    // fragment.
    const std::string before_fragment = text.substr(rest_begin, hash == std::string::npos ? std::string::npos : hash - rest_begin);
    if (hash != std::string::npos) result.fragment = percent_decoded(text.substr(hash + 1));
    const auto question = before_fragment.find('?');
    const std::string rest = before_fragment.substr(0, question);
    if (question != std::string::npos) result.query = query_parameters(before_fragment.substr(question + 1));

    // Only a file URI's path is decoded. The extension is taken from the result, so "file:a%2Ewav"
    // still gets ".wav".
    result.path = result.scheme == "file" ? file_uri_path(rest, result.problem) : rest;
    result.extension = last_extension(result.path);
    return result;
}

namespace {

// Every byte but letters, digits, "-._~" and those in keep as %XX.
std::string percent_encoded(const std::string& text, const char* keep) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-._~", c) != nullptr || (c != '\0' && std::strchr(keep, c) != nullptr)) {
            out += c;
        } else {
            out += '%';
            // The two halves of the byte index the digits: '?' is 0x3F, so 3 and 15 give "%3F".
            // The unsigned type keeps both within 0 to 15.
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

}  // namespace

std::string file_uri(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query) {
    std::string out = (path.compare(0, 1, "/") == 0 ? "file://" : "file:") + percent_encoded(path, "/");
    for (std::size_t i = 0; i < query.size(); ++i) {
        out += (i == 0 ? "?" : "&") + percent_encoded(query[i].first, "");
        // An empty value is written without '='; query_parameters reads such an item back with an
        // empty value.
        if (!query[i].second.empty()) out += "=" + percent_encoded(query[i].second, "");
    }
    return out;
}

std::optional<int> parse_count(const std::string& text) {
    // INT_MAX, 2147483647, has ten digits, and the largest ten-digit number fits a long long, so
    // stoll cannot throw here.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return {};
    const long long value = std::stoll(text);
    if (value > INT_MAX) return {};
    return static_cast<int>(value);
}

}  // namespace brevane
}  // namespace vesk
