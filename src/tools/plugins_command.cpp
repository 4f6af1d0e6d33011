// corvane plugins: every module the framework finds, what it serves, where it
// lives and whether it loads (with the reason when it does not).
#include "brevane/registry.hpp"
#include "commands.hpp"
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

using vesk::brevane::module;

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

struct module_row {
    std::vector<std::string> cells;  // name, type, roles, accepts, loads, library
    std::string reason;              // empty when it loads
};

module_row describe(module& found) {
    const bool loads = found.load();
    const auto& description = found.description();
    const std::string library = description.library.empty() ? "-" : description.library_path();
    auto or_dash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    return {{description.name, or_dash(description.type), or_dash(joined(description.roles, ",")),
             or_dash(joined(description.accepts, ",")), loads ? "yes" : "no", library},
            loads ? std::string() : found.reason()};
}

void print_table(const std::vector<module_row>& rows) {
    const std::vector<std::string> heading = {"name", "type", "roles", "accepts", "loads", "library"};
    std::vector<std::size_t> widths;
    for (const std::string& title : heading) widths.push_back(title.size());
    for (const module_row& row : rows)
        for (std::size_t column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], row.cells[column].size());
    auto print_line = [&](const std::vector<std::string>& cells) {
        for (std::size_t column = 0; column + 1 < cells.size(); ++column)
            std::printf("%-*s  ", static_cast<int>(widths[column]), cells[column].c_str());
        std::printf("%s\n", cells.back().c_str());
    };
    print_line(heading);
    for (const module_row& row : rows) {
        print_line(row.cells);
        if (!row.reason.empty()) std::printf("  why: %s\n", row.reason.c_str());
    }
}

}  // namespace

exit_status plugins_command(const words& arguments) {
    if (!arguments.empty()) return usage_error("plugins takes no arguments");
    auto& registry = vesk::brevane::registry::instance();
    std::printf("search path: %s\n", joined(registry.search_paths(), ":").c_str());
    const auto modules = registry.modules();
    if (modules.empty()) {
        std::printf("no plug-in modules found\n");
        return exit_ok;
    }
    std::vector<module_row> rows;
    for (const auto& found : modules) rows.push_back(describe(*found));
    print_table(rows);
    return exit_ok;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
