/*
 * Sorts the words after a command into positional arguments and a name-to-value map in one
 * left-to-right pass that stops at the first error. Values stay plain text: a caller fetches one
 * with option() and passes it to parse_count when it needs a number. Both parsers answer failure
 * with an empty optional, but parse_arguments alone also words a message.
 */
#include "command_line.hpp"

#include "brevane/did_you_mean.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vesk {
namespace corvane {
namespace tool {

// A switch that was given answers "", so test the optional, not the string, for presence.
std::optional<std::string> command_arguments::option(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

std::optional<command_arguments> parse_arguments(const std::vector<std::string>& words,
                                                 const std::vector<known_option>& known_options, std::string& error) {
    std::vector<known_option> known = known_options;
    known.push_back({"help", false});
    command_arguments parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A single dash makes no option, so "-5" is positional too.
        if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        const auto equals = word.find('=');
        // For "--start=5" equals is 7, so five characters from index 2 give "start"; later '='
        // signs stay in the value.
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto match = std::find_if(known.begin(), known.end(), [&](const known_option& s) { return s.name == name; });
        if (match == known.end()) {
            std::vector<std::string> names;
            for (const known_option& s : known) names.push_back("--" + s.name);
            error = "unknown option '--" + name + "'" + brevane::did_you_mean("--" + name, names);
            return std::nullopt;
        }
        if (parsed.options.count(name) != 0) {
            error = "option '--" + name + "' given twice";
            return std::nullopt;
        }
        if (!match->takes_value) {
            if (equals != std::string::npos) {
                error = "option '--" + name + "' takes no value";
                return std::nullopt;
            }
            parsed.options[name] = "";
        } else if (equals != std::string::npos) {
            parsed.options[name] = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, even "--json" or "--"; advancing i
            // keeps it from being parsed again.
            parsed.options[name] = words[++i];
        } else {
            error = "option '--" + name + "' needs a value";
            return std::nullopt;
        }
    }
    return parsed;
}

std::optional<int> parse_count(const std::string& text) {
    // strtoll would accept leading blanks, a sign or trailing text, so anything but digits is
    // refused first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise refuse a good
    // number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
