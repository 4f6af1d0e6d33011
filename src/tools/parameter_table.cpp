/*
 * Finds a module by name in the registry and prints its type, roles and patterns, followed by the
 * parameter lines built from its manifest. parameter_lines only builds strings, so other listings
 * can lay them out their own way. Text from the manifest passes through printable before it
 * reaches the terminal.
 */
#include "parameter_table.hpp"

#include "brevane/registry.hpp"
#include "printable_text.hpp"

#include <algorithm>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + printable(word);
    return out;
}

}  // namespace

std::vector<std::string> parameter_lines(const brevane::manifest& description) {
    std::vector<std::string> lines;
    for (const brevane::parameter_spec& spec : description.parameters) {
        // The assembled line is escaped as a whole, so role, name, kind and default are all
        // covered at once. A parameter with no fallback ends after its kind.
        lines.push_back(printable(spec.role + "." + spec.name + "  " + spec.kind() +
                                  (spec.fallback.empty() ? "" : ", default " + spec.fallback)));
        lines.push_back("    " + printable(spec.help));
    }
    return lines;
}

bool print_module_help(const std::string& name) {
    for (const auto& found : brevane::registry::instance().modules()) {
        const brevane::manifest& description = found->description();
        // The name is compared unescaped, and the first match ends the search.
        if (description.name != name) continue;
        std::printf("%s: a module of type %s, for %s\n", printable(name).c_str(), printable(description.type).c_str(),
                    joined(description.roles).c_str());
        for (const std::string& role : description.roles) {
            const std::vector<std::string> patterns = description.patterns_for(role);
            // A role without patterns gets no line of its own.
            if (!patterns.empty()) std::printf("  %s: %s\n", printable(role).c_str(), joined(patterns).c_str());
        }
        const std::vector<std::string> lines = parameter_lines(description);
        if (lines.empty()) {
            std::printf("\nIt takes no query parameters.\n");
        } else {
            std::printf("\nQuery parameters (URI?name=value&...):\n");
            for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
        }
        return true;
    }
    return false;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
