#pragma once
// A module's query parameters as corvane prints them, from the one table its
// manifest declares (brevane/parameters.hpp): corvane plugins --long and
// corvane help MODULE print the same lines.
#include "brevane/manifest.hpp"

#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

// Two lines a parameter, "input.fps  int 1..768000, default 25" and its help
// indented below, made printable; none for a module without parameters.
std::vector<std::string> parameter_lines(const brevane::manifest& description);

// corvane help NAME for a module: what it is, what it takes by name, and its
// parameters. False when no module of the search path is called name.
bool print_module_help(const std::string& name);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
