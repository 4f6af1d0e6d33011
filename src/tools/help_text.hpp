#pragma once
// What corvane prints to help: the short usage, the whole help, each
// command's own help, and the version.
#include <cstdio>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

// The names of the commands, in the order the help lists them.
std::vector<std::string> command_names();

// The synopsis of every command and where to read more.
void print_usage(std::FILE* out);
// Usage, then every command's help, exit status and examples.
void print_help();
// One command's help; false when there is no such command.
bool print_command_help(const std::string& command);
void print_version();

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
