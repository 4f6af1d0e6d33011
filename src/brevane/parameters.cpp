/*
 * Turns manifest lines into parameter specs and checks the query of a URI against them.
 * parse_parameter reads one line into a parameter_spec and puts its default through the same test,
 * unsuitable, that check_parameters later applies to values from a URI, so a default can't break
 * its own range. Both rest on parse_integer and parse_rate, which take a text whole or not at all.
 * Manifest errors come back through an error string, while query errors are recorded with refuse.
 * parameter_or_default does no checking itself and expects check_parameters to have passed first.
 */
#include "brevane/parameters.hpp"

#include "brevane/did_you_mean.hpp"
#include "brevane/refusal.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>

namespace vesk {
namespace brevane {
namespace {

// The text without the spaces and tabs around it.
std::string trim(const std::string& text) {
    // Text of blanks alone has no first character to keep and gives an empty string, which
    // parse_parameter then treats as missing help.
    const auto first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "*" is let through before the character test, which would reject it. Other names have 1 to 64
// characters.
bool is_name(const std::string& name) {
    if (name == "*") return true;
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// "LOW..HIGH"
bool parse_range(const std::string& text, long long& low, long long& high) {
    // The split is at the first "..", so "-5..5" gives -5 and 5, while "1...5" leaves ".5" for the
    // upper bound and fails. Equal bounds are accepted, reversed ones are not.
    const auto dots = text.find("..");
    if (dots == std::string::npos) return false;
    const auto from = parse_integer(text.substr(0, dots), LLONG_MIN, LLONG_MAX);
    const auto to = parse_integer(text.substr(dots + 2), LLONG_MIN, LLONG_MAX);
    if (!from || !to || *from > *to) return false;
    // The outputs are written only once both bounds have parsed and are in order; on failure the
    // caller's values stay as they were.
    low = *from;
    high = *to;
    return true;
}

// Why the value does not suit the parameter; empty when it does.
std::string unsuitable(const parameter_spec& spec, const std::string& name, const std::string& value) {
    // The reason starts with the pair as given, such as "fps=25abc". A "text" parameter matches no
    // branch below and so accepts any value.
    const std::string given = name + "=" + value;
    if (spec.type == "int") {
        if (!parse_integer(value, spec.low, spec.high))
            return given + " is not a whole number from " + std::to_string(spec.low) + " to " + std::to_string(spec.high);
    } else if (spec.type == "rate") {
        if (!parse_rate(value, spec.low, spec.high))
            return given + " is not a rate N or N/D, N from " + std::to_string(spec.low) + " to " +
                   std::to_string(spec.high) + " and D from 1 to " + std::to_string(spec.high);
    } else if (spec.type == "choice") {
        for (const std::string& choice : spec.choices)
            if (value == choice) return {};
        std::string list;
        // Joins the words as a sentence would: half, float and int become "half, float or int",
        // and two words get only the " or ".
        for (std::size_t i = 0; i < spec.choices.size(); ++i)
            list += (i == 0 ? "" : i + 1 == spec.choices.size() ? " or " : ", ") + spec.choices[i];
        return given + " is none of " + list;
    } else if (spec.type == "flag") {
        if (!value.empty()) return name + " takes no value, not '" + value + "'";
    }
    return {};
}

// Matches the name literally, so "*" is found only when asked for by that name. The pointer goes
// into the caller's table and lasts only while that table is unchanged.
const parameter_spec* find(const std::vector<parameter_spec>& table, const std::string& role, const std::string& name) {
    for (const parameter_spec& spec : table)
        if (spec.role == role && spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

std::string parameter_spec::kind() const {
    if (type == "int" || type == "rate") return type + " " + std::to_string(low) + ".." + std::to_string(high);
    if (type == "choice") {
        std::string out = "choice ";
        for (std::size_t i = 0; i < choices.size(); ++i) out += (i == 0 ? "" : "|") + choices[i];
        return out;
    }
    return type;
}

bool is_parameter_key(const std::string& key) { return key.rfind("input.", 0) == 0 || key.rfind("output.", 0) == 0; }

std::optional<parameter_spec> parse_parameter(const std::string& key, const std::string& value, std::string& error) {
    parameter_spec spec;
    // Without a dot, both substr calls yield the whole key (npos + 1 wraps to 0); is_parameter_key
    // then turns it down. Only the first dot splits, and a second one fails is_name.
    const auto dot = key.find('.');
    spec.role = key.substr(0, dot);
    spec.name = key.substr(dot + 1);
    if (!is_parameter_key(key) || !is_name(spec.name)) {
        error = "a parameter is input.NAME or output.NAME, NAME of lower-case letters, digits and '_': " + key;
        return std::nullopt;
    }
    // The separator needs a space on both sides, and the first one wins, so help text may itself
    // contain " : ". For "int 1..48000 25 : frames per second" the words are int, 1..48000 and 25.
    const auto colon = value.find(" : ");
    spec.help = colon == std::string::npos ? std::string() : trim(value.substr(colon + 3));
    std::istringstream words(colon == std::string::npos ? value : value.substr(0, colon));
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    const std::string shape = "TYPE [LOW..HIGH | a|b|c] DEFAULT : HELP";
    if (parts.empty() || spec.help.empty()) {
        error = key + ": expected " + shape;
        return std::nullopt;
    }
    spec.type = parts[0];
    std::size_t default_at = 1;
    if (spec.type == "int" || spec.type == "rate") {
        // The range must parse before the default is tested below, since unsuitable reads low and
        // high. A rate also needs a lower bound of at least 0.
        if (parts.size() != 3 || !parse_range(parts[1], spec.low, spec.high) || (spec.type == "rate" && spec.low < 0)) {
            error = key + ": " + spec.type + " takes a range LOW..HIGH and a default";
            return std::nullopt;
        }
        default_at = 2;
    } else if (spec.type == "choice") {
        if (parts.size() != 3) {
            error = key + ": choice takes the words a|b|c and a default";
            return std::nullopt;
        }
        std::istringstream choices(parts[1]);
        // Empty words are skipped, so "half||float" gives the same two choices as "half|float".
        for (std::string choice; std::getline(choices, choice, '|');)
            if (!choice.empty()) spec.choices.push_back(choice);
        default_at = 2;
    } else if (spec.type == "text" || spec.type == "flag") {
        if (parts.size() != 2) {
            error = key + ": " + spec.type + " takes a default only";
            return std::nullopt;
        }
    } else {
        error = key + ": the type is int, rate, choice, text or flag, not '" + spec.type + "'";
        return std::nullopt;
    }
    // "-" leaves fallback empty, which parameter_or_default reads as no default. A flag has to use
    // "-", because unsuitable refuses any value for it.
    if (parts[default_at] != "-") {
        spec.fallback = parts[default_at];
        const std::string why = unsuitable(spec, spec.name, spec.fallback);
        if (!why.empty()) {
            error = key + ": the default " + why;
            return std::nullopt;
        }
    }
    return spec;
}

std::optional<long long> parse_integer(const std::string& text, long long low, long long high) {
    const std::size_t digits_from = !text.empty() && text[0] == '-' ? 1 : 0;
    // strtoll alone would accept leading blanks, a '+' and trailing text. This test rejects them
    // first, along with an empty text and a lone "-".
    if (text.size() == digits_from || text.find_first_not_of("0123456789", digits_from) != std::string::npos)
        return std::nullopt;
    // strtoll sets errno on overflow but doesn't reset it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<rate> parse_rate(const std::string& text, long long low, long long high) {
    const auto slash = text.find('/');
    // Without a slash, substr(0, npos) is the whole text. With bounds 1 to 48000, "30000/1001"
    // gives {30000, 1001}, and "1/2/3" fails because "2/3" is no integer. The fraction is kept as
    // written, not reduced.
    const auto numerator = parse_integer(text.substr(0, slash), low, high);
    if (!numerator) return std::nullopt;
    if (slash == std::string::npos) return rate{*numerator, 1};
    const auto denominator = parse_integer(text.substr(slash + 1), 1, high);
    if (!denominator) return std::nullopt;
    return rate{*numerator, *denominator};
}

bool check_parameters(const std::vector<parameter_spec>& table, const std::string& role, const uri& target) {
    if (target.query.empty()) return true;
    // The listed names serve both the spelling suggestion and the takes() list, so "*" is left out
    // and tracked in any_other instead.
    std::vector<std::string> known;
    for (const parameter_spec& spec : table)
        if (spec.role == role && spec.name != "*") known.push_back(spec.name);
    const bool any_other = find(table, role, "*") != nullptr;
    const auto takes = [&] {
        if (known.empty()) return std::string(any_other ? "" : "; it takes no parameters for " + role);
        std::string list;
        for (std::size_t i = 0; i < known.size(); ++i) list += (i == 0 ? "" : ", ") + known[i];
        return "; it takes " + list + (any_other ? " and others" : "");
    };
    std::set<std::string> seen;
    for (const auto& [name, value] : target.query) {
        if (name.empty()) return refuse("a parameter has no name ('=" + value + "')" + takes());
        // Names are recorded before the table is consulted, so a repeated parameter is refused
        // even when only "*" lets it through.
        if (!seen.insert(name).second) return refuse("parameter '" + name + "' is given twice");
        const parameter_spec* spec = find(table, role, name);
        if (spec == nullptr) {
            // A parameter covered only by "*" skips unsuitable, whatever type the "*" line
            // declares.
            if (any_other) continue;
            return refuse("unknown parameter '" + name + "'" + did_you_mean(name, known) + takes());
        }
        const std::string why = unsuitable(*spec, name, value);
        if (!why.empty()) return refuse(why);
    }
    return true;
}

std::optional<std::string> parameter_or_default(const std::vector<parameter_spec>& table, const std::string& role,
                                                const uri& target, const std::string& name) {
    if (auto given = target.parameter(name)) return given;
    // Looks up the exact name only; the default on a "*" line isn't used for other names.
    if (const parameter_spec* spec = find(table, role, name))
        if (!spec->fallback.empty()) return spec->fallback;
    return std::nullopt;
}

}  // namespace brevane
}  // namespace vesk
