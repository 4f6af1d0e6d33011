#pragma once
// The words after a command: positional arguments and "--name VALUE" options.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

struct command_arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // by name without the dashes

    std::optional<std::string> option(const std::string& name) const;
};

// Splits words into positional arguments and the value options named in
// known ("--start 5" or "--start=5"; "--" ends the options, a lone "-" is
// positional). Nothing, with error set, for an unknown option, one without a
// value, or one given twice.
std::optional<command_arguments> parse_arguments(const std::vector<std::string>& words,
                                                 const std::vector<std::string>& known, std::string& error);

// A decimal count 0 .. INT_MAX with nothing around it.
std::optional<int> parse_count(const std::string& text);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
