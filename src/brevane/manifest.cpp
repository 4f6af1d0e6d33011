/*
 * Turns the text of a module manifest into a manifest value and answers which modules fit a
 * library type, role and URI or file head. parse_manifest goes through the text line by line,
 * folds keys, types, roles and patterns to lower case, and checks rules that span several lines
 * only after the last one. The queries rely on that folding and on parsed patterns being
 * non-empty. They narrow by type and role first, then let matches_any compare the role's patterns
 * with the URI, or the signatures with the first bytes of a file.
 */
#include "brevane/manifest.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>

namespace vesk {
namespace brevane {
namespace {

// The casts keep bytes above 127 from reaching isspace as negative values, which is undefined.
// Text of nothing but white space gives an empty string, and the '\r' of a CRLF line goes too.
std::string trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Takes the whole text or nothing: "12x" stops at 'x' and is refused, and value is left as it was.
// errno is cleared first because strtol sets it on overflow but never resets it; the INT_MIN and
// INT_MAX tests matter where long is wider than int.
bool parse_int(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}


// A scheme pattern ("template:") matches the scheme, an extension pattern
// (".wav") the end of a file's path; the query and the fragment never match.
// A URI of another scheme is no file whatever its path ends with
// ("http://host/a.mp4"): only a module that declares the scheme serves it.
bool matches_any(const std::vector<std::string>& patterns, const uri& target) {
    // A URI that did not parse matches nothing, not even "*".
    if (!target.problem.empty()) return false;
    for (const std::string& pattern : patterns) {
        if (pattern == "*") return true;
        // back() and front() need a non-empty pattern; parse_manifest refuses any shorter than two
        // characters except "*".
        if (pattern.back() == ':') {
            // The pattern is one longer than the scheme because of its colon: "template:" has 9
            // characters and "template" 8, so only the first 8 are compared.
            if (target.scheme.size() + 1 == pattern.size() && pattern.compare(0, target.scheme.size(), target.scheme) == 0)
                return true;
        } else if (pattern.front() == '.') {
            if (target.names_file() && target.path_ends_with(pattern)) return true;
        }
    }
    return false;
}

// A path without a slash gives ".", so "hdr.brevane" leads to "./hdr.so". A manifest directly
// under the root gives an empty string, and library_path then adds the slash that makes it
// "/hdr.so".
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// A NUL is refused because system calls would end the name there and open another file than the
// one checked here.
bool is_bare_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string manifest::library_path() const { return directory_of(path) + "/" + library; }

// Only the argument is folded here; the roles were stored in lower case by parse_manifest.
bool manifest::has_role(const std::string& role) const {
    return std::find(roles.begin(), roles.end(), lower(role)) != roles.end();
}

bool manifest::serves(const std::string& library_type, const std::string& role, const std::string& text) const {
    return serves(library_type, role, parse_uri(text));
}

// The library type is compared as it stands with the lower-case type of the manifest, so callers
// pass it in lower case; the role may have any case. With many modules to ask, parse the URI once
// and use this overload.
bool manifest::serves(const std::string& library_type, const std::string& role, const uri& target) const {
    return type == library_type && has_role(role) && accepts_uri(target, role);
}

std::vector<std::string> manifest::patterns_for(const std::string& role) const {
    std::vector<std::string> patterns = accepts;
    const std::string folded = lower(role);
    // The branches mix members with a temporary, so the result is a copy whose life the const
    // reference extends. A role other than input and output gets an empty list and is left with
    // accepts alone.
    const auto& own = folded == "input" ? reads : folded == "output" ? writes : std::vector<std::string>();
    patterns.insert(patterns.end(), own.begin(), own.end());
    return patterns;
}

// Content counts for the input role only, and a manifest without magic recognises nothing.
bool manifest::recognises(const std::string& library_type, const std::string& role, const std::string& head) const {
    if (type != library_type || !has_role(role) || lower(role) != "input") return false;
    return std::any_of(magic.begin(), magic.end(), [&](const magic_signature& s) { return s.matches(head); });
}

std::string module_name_of(const std::string& manifest_path) {
    const auto slash = manifest_path.rfind('/');
    // A dot counts only after the last slash: "/m/hdr.brevane" gives "hdr", while in "/a.b/hdr"
    // the dot at 2 lies before begin at 5, so the name runs to the end.
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = manifest_path.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < begin ? manifest_path.size() : dot;
    return manifest_path.substr(begin, end - begin);
}

bool manifest::accepts_uri(const std::string& text) const { return accepts_uri(parse_uri(text)); }

bool manifest::accepts_uri(const uri& target) const { return matches_any(accepts, target); }

bool manifest::accepts_uri(const uri& target, const std::string& role) const {
    return matches_any(patterns_for(role), target);
}

std::optional<manifest> parse_manifest(const std::string& text, const std::string& path,
                                       std::string& error) {
    manifest result;
    result.path = path;
    result.name = module_name_of(path);
    bool has_merit = false, has_abi = false;
    std::istringstream in(text);
    std::map<std::string, int> first_lines;
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        // A '#' starts a comment anywhere in the line, so no value can contain one. Without it
        // find gives npos and substr keeps the whole line.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            error = "line " + std::to_string(line_number) + ": expected key = value";
            return std::nullopt;
        }
        // Only the first '=' divides the line, so a value may hold more of them. Folding the key
        // makes "Type" and "type" duplicates of each other.
        const std::string key = lower(trim(line.substr(0, equals)));
        const std::string value = trim(line.substr(equals + 1));
        // A second value for a key would silently win or merge; neither is what the author meant.
        const auto first = first_lines.emplace(key, line_number);
        if (!first.second) {
            error = "line " + std::to_string(line_number) + ": duplicate key '" + key + "' (first on line " +
                    std::to_string(first.first->second) + ")";
            return std::nullopt;
        }
        if (key == "library") {
            // Kept in the case written, unlike type and roles, since it names a file.
            result.library = value;
        } else if (key == "type") {
            result.type = lower(value);
        } else if (key == "roles") {
            for (const auto& word : words(value)) result.roles.push_back(lower(word));
        } else if (key == "accepts" || key == "reads" || key == "writes") {
            auto& into = key == "accepts" ? result.accepts : key == "reads" ? result.reads : result.writes;
            for (const auto& word : words(value)) {
                const std::string pattern = lower(word);
                // Refuses a lone "." or ":", which would name no extension or scheme.
                if (pattern != "*" && pattern.size() < 2) {
                    error = "line " + std::to_string(line_number) + ": pattern too short: " + word;
                    return std::nullopt;
                }
                if (pattern != "*" && pattern.front() != '.' && pattern.back() != ':') {
                    error = "line " + std::to_string(line_number) +
                            ": pattern must be an extension (.ext) or a scheme (scheme:): " + word;
                    return std::nullopt;
                }
                into.push_back(pattern);
            }
        } else if (key == "magic") {
            for (const auto& word : words(value)) {
                std::string why;
                auto signature = parse_magic(word, why);
                if (!signature) {
                    error = "line " + std::to_string(line_number) + ": " + why;
                    return std::nullopt;
                }
                result.magic.push_back(std::move(*signature));
            }
        } else if (is_parameter_key(key)) {
            std::string why;
            auto parameter = parse_parameter(key, value, why);
            if (!parameter) {
                error = "line " + std::to_string(line_number) + ": " + why;
                return std::nullopt;
            }
            result.parameters.push_back(std::move(*parameter));
        } else if (key == "merit") {
            has_merit = parse_int(value, result.merit);
            if (!has_merit) {
                error = "line " + std::to_string(line_number) + ": merit is not a number";
                return std::nullopt;
            }
        } else if (key == "abi") {
            has_abi = parse_int(value, result.abi);
            if (!has_abi) {
                error = "line " + std::to_string(line_number) + ": abi is not a number";
                return std::nullopt;
            }
        } else {
            error = "line " + std::to_string(line_number) + ": unknown key '" + key + "'";
            return std::nullopt;
        }
    }
    const bool has_patterns = !result.accepts.empty() || !result.reads.empty() || !result.writes.empty();
    // An empty value passes the loop and is caught here. Merit may be missing and stays 0;
    // signatures alone do not stand in for patterns.
    if (result.library.empty() || result.type.empty() || result.roles.empty() || !has_patterns || !has_abi) {
        error = "library, type, roles, accepts (or reads or writes) and abi are all required";
        return std::nullopt;
    }
    // Checked after the loop because the roles line may come below the parameter lines.
    for (const parameter_spec& parameter : result.parameters)
        if (!result.has_role(parameter.role)) {
            error = "parameter " + parameter.role + "." + parameter.name + " is for a role the module does not have";
            return std::nullopt;
        }
    // library_path joins this name to the manifest's directory, so "../x.so" must not get through.
    if (!is_bare_file_name(result.library)) {
        error = "library must be a bare file name beside the manifest, not '" + result.library + "'";
        return std::nullopt;
    }
    return result;
}

}  // namespace brevane
}  // namespace vesk
