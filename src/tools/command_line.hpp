#pragma once
// The words after a command: positional arguments, "--name VALUE" options and
// "--name" switches.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

struct known_option {
    std::string name;  // without the dashes
    bool takes_value;
};

struct command_arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // by name without the dashes; "" for a switch

    std::optional<std::string> option(const std::string& name) const;
    bool has(const std::string& name) const { return options.count(name) != 0; }
};

// Splits words into positional arguments and the options of known ("--start
// 5" or "--start=5" for a value option, "--json" for a switch; "--" ends the
// options, a lone "-" is positional). "--help" is known to every command.
// Nothing, with error set, for an unknown option (with the closest known one
// suggested), a value option without its value, a switch given a value, or an
// option given twice.
std::optional<command_arguments> parse_arguments(const std::vector<std::string>& words,
                                                 const std::vector<known_option>& known, std::string& error);

// A decimal count 0 .. INT_MAX with nothing around it.
std::optional<int> parse_count(const std::string& text);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
