// corvane plugins [--long] [--json] [--schemes]: every module the framework
// finds, what it serves, where it lives and whether it is usable (with the
// reason when it is not); only --long opens the libraries, to tell whether
// each loads.
#include "brevane/registry.hpp"
#include "command_line.hpp"
#include "commands.hpp"
#include "json_writer.hpp"
#include "parameter_table.hpp"
#include "printable_text.hpp"
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

using vesk::brevane::manifest;
using vesk::brevane::module;

// The width print_table shares out among its columns and print_wrapped breaks at.
constexpr std::size_t page_width = 100;

// Escapes nothing, so callers bound for the terminal pass printable parts or escape the result.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// Keeps only the text of each signature; print_long passes the escaped manifest and print_json the
// raw one.
std::vector<std::string> signatures(const manifest& description) {
    std::vector<std::string> texts;
    for (const auto& signature : description.magic) texts.push_back(signature.text);
    return texts;
}

// The words that fit width columns, then "... +N" for those left out ("+N"
// alone when not one fits).
std::string fitted(const std::vector<std::string>& words, std::size_t width) {
    const std::string whole = joined(words, " ");
    if (whole.size() <= width) return whole;
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // more counts the words from i on, for stopping here; next_more counts those after i, for
        // the case where this word is taken too.
        const std::string more = (text.empty() ? "+" : " ... +") + std::to_string(words.size() - i);
        const std::string longer = text + (text.empty() ? "" : " ") + words[i];
        const std::string next_more = " ... +" + std::to_string(words.size() - i - 1);
        // A word is taken only if the count of the rest still fits behind it. With avi, mkv and
        // mp4 in 10 columns, "avi" and " ... +2" make exactly 10, "avi mkv" and " ... +1" would
        // make 14, so the result is "avi ... +2". In 9 columns not even the first word fits and
        // the result is "+3".
        if (longer.size() + next_more.size() > width) return text + more;
        text = longer;
    }
    return text;
}

// What the module takes, in width columns: the patterns of all its roles,
// then "reads:" and "writes:" for those of one role only. Groups that fit
// whole are shown whole; the others share the rest of the width.
std::string formats_line(const manifest& description, std::size_t width) {
    // Patterns are asked for only in the roles the module has; a role it lacks counts as an empty
    // list.
    const bool reads = description.has_role("input"), writes = description.has_role("output");
    const std::vector<std::string> input = reads ? description.patterns_for("input") : std::vector<std::string>();
    const std::vector<std::string> output = writes ? description.patterns_for("output") : std::vector<std::string>();
    const auto contains = [](const std::vector<std::string>& list, const std::string& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    std::vector<std::string> both, reads_only, writes_only;
    // A module without output patterns puts all its input here under both, so its formats appear
    // without a label. With input mkv mp4 and output mp4 wav, mp4 goes to both, mkv to reads_only
    // and wav to writes_only.
    for (const std::string& word : input) (output.empty() || contains(output, word) ? both : reads_only).push_back(word);
    for (const std::string& word : output)
        if (!contains(input, word) && !input.empty()) writes_only.push_back(word);
    // The mirror case: a module with output patterns alone is shown without a label too.
    if (input.empty()) both = output;
    struct group {
        std::string label;
        // Points at one of the three local lists above, which stay unchanged while the groups are
        // in use.
        const std::vector<std::string>* words;
        std::size_t room = 0;
    };
    std::vector<group> groups;
    if (!both.empty()) groups.push_back({"", &both});
    if (!reads_only.empty()) groups.push_back({"reads: ", &reads_only});
    if (!writes_only.empty()) groups.push_back({"writes: ", &writes_only});
    if (groups.empty()) return "-";
    // The shortest first: each takes what it needs up to an equal share of what is left.
    std::vector<std::size_t> order(groups.size());
    // Indices are sorted instead of the groups, so the line keeps its order of both, reads, writes
    // whatever their lengths.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto full = [](const group& g) { return g.label.size() + joined(*g.words, " ").size(); };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return full(groups[a]) < full(groups[b]); });
    // Sets aside the two blanks between neighbouring groups; the comparison keeps the unsigned
    // subtraction from wrapping when width is too small for them.
    std::size_t left = width > 2 * (groups.size() - 1) ? width - 2 * (groups.size() - 1) : 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        group& g = groups[order[i]];
        // What a short group doesn't need passes to the longer ones. For needs of 10, 30 and 40 in
        // 50 columns, 46 are left after the gaps: the first takes 10 of its share of 15, the
        // second 18 of the remaining 36, and the third the last 18.
        g.room = std::min(full(g), left / (order.size() - i));
        left -= g.room;
    }
    std::string line;
    for (const group& g : groups) {
        // The label is paid for out of the group's room. When nothing remains for words, fitted
        // falls back to the bare "+N".
        const std::size_t room = g.room > g.label.size() ? g.room - g.label.size() : 0;
        line += (line.empty() ? "" : "  ") + g.label + fitted(*g.words, room);
    }
    return line;
}

// Text broken into lines of at most width columns, each after indent blanks.
void print_wrapped(const std::string& indent, const std::string& label, const std::vector<std::string>& words) {
    // The label stands on the first line only; later lines start with as many blanks as indent and
    // label take, so the words line up below each other. Without words, the label is still
    // printed.
    std::string line = indent + label;
    const std::string continuation(line.size(), ' ');
    bool line_has_word = false;
    for (const std::string& word : words) {
        // The break comes only after a word has been placed, so a word longer than the page gets a
        // line to itself, uncut, and no line of bare blanks is printed before it.
        if (line_has_word && line.size() + 1 + word.size() > page_width) {
            std::printf("%s\n", line.c_str());
            line = continuation;
            line_has_word = false;
        }
        line += (line_has_word ? " " : "") + word;
        line_has_word = true;
    }
    std::printf("%s\n", line.c_str());
}

// Splits at blanks and drops empty pieces, so "a  b" gives a and b. At the last word find returns
// npos, which min turns into the text's length, and the step past it ends the loop.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t blank = std::min(text.find(' ', begin), text.size());
        if (blank > begin) words.push_back(text.substr(begin, blank - begin));
        begin = blank + 1;
    }
    return words;
}

// The function for a single string must be called as tool::printable here, because the overloads
// in this unnamed namespace hide it from a plain call.
std::vector<std::string> printable(std::vector<std::string> texts) {
    for (std::string& text : texts) text = tool::printable(text);
    return texts;
}

// The manifest's text as a terminal may show it; JSON escapes the raw text itself.
manifest printable(const manifest& raw) {
    // Starts from a full copy, so what is not rewritten below, such as merit and the parameters,
    // stays raw. The parameters are escaped later, by parameter_lines.
    manifest shown = raw;
    // Goes through pointers so that the loop changes the fields of the copy itself.
    for (std::string* text : {&shown.path, &shown.name, &shown.library, &shown.type}) *text = tool::printable(*text);
    shown.roles = printable(raw.roles);
    shown.accepts = printable(raw.accepts);
    shown.reads = printable(raw.reads);
    shown.writes = printable(raw.writes);
    for (auto& signature : shown.magic) signature.text = tool::printable(signature.text);
    return shown;
}

// One module with its verdict, held twice: raw and raw_reason for JSON, shown and reason for the
// terminal. raw is borrowed from the module, so the list of modules has to be kept as long as the
// views are used; plugins_command holds both until it returns.
struct module_view {
    const manifest* raw;
    manifest shown;
    bool usable;  // passes every check made before its library is opened
    bool loaded;  // opened and initialised, when asked to load
    std::string raw_reason;
    std::string reason;
};

// Each module judged by its manifest and files alone, or opened too when
// load is asked for: a listing runs no module's code unless told to.
std::vector<module_view> look_at(const std::vector<std::shared_ptr<module>>& modules, bool load) {
    std::vector<module_view> views;
    for (const auto& found : modules) {
        // The order matters: a module that fails inspect is never loaded, and load is not called
        // at all unless asked for. When it is, a failure to load makes the module unusable too.
        const bool usable = found->inspect() && (!load || found->load());
        // Read after the checks, so that it tells what they found; a usable module gets an empty
        // reason.
        const std::string reason = usable ? std::string() : found->reason();
        // The values follow the order of module_view's fields. loaded is false both when loading
        // failed and when it was not asked for, so a reader of the views has to know which was the
        // case.
        views.push_back(
            {&found->description(), printable(found->description()), usable, load && usable, reason, tool::printable(reason)});
    }
    return views;
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

// Measures the first four columns over all rows before printing, because the formats column gets
// the width they leave. The rows therefore hold four cells, and formats_line fills in the fifth at
// print time.
void print_table(const std::vector<module_view>& views) {
    const std::vector<std::string> heading = {"name", "type", "roles", "usable", "formats"};
    std::vector<std::vector<std::string>> rows;
    for (const module_view& view : views)
        rows.push_back({view.shown.name, or_dash(view.shown.type),
                        or_dash(joined(view.shown.roles, ",")), view.usable ? "yes" : "no"});
    // Starting from the titles keeps a column at least as wide as its heading.
    std::vector<std::size_t> widths;
    for (const std::string& title : heading) widths.push_back(title.size());
    for (const auto& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    std::size_t used = 0;
    // Leaves out the last column, formats, and counts the two blanks that follow each of the
    // others.
    for (std::size_t column = 0; column + 1 < widths.size(); ++column) used += widths[column] + 2;
    // Widths of 10, 8, 12 and 6 use 44 columns with their gaps and leave 56 for formats. Once 80
    // or more are used, formats still gets 20 and the line runs past the page.
    const std::size_t formats_width = page_width > used + 20 ? page_width - used : 20;
    // The last cell is printed without padding, so lines carry no trailing blanks from it.
    const auto print_line = [&](const std::vector<std::string>& cells, const std::string& last) {
        for (std::size_t column = 0; column < cells.size(); ++column)
            std::printf("%-*s  ", static_cast<int>(widths[column]), cells[column].c_str());
        std::printf("%s\n", last.c_str());
    };
    print_line({heading.begin(), heading.end() - 1}, heading.back());
    for (std::size_t i = 0; i < views.size(); ++i) {
        print_line(rows[i], formats_line(views[i].shown, formats_width));
        // rows and views share their order, so the reason lands right below the line of its own
        // module.
        if (!views[i].reason.empty()) print_wrapped("  ", "why: ", words_of(views[i].reason));
    }
}

// Runs only with --long, where look_at has tried to load the modules, so "does not load" means a
// check or the loading itself failed.
void print_long(const std::vector<std::string>& search_paths, const std::vector<module_view>& views) {
    print_wrapped("", "search path: ", printable(search_paths));
    for (const module_view& view : views) {
        const manifest& description = view.shown;
        std::printf("\n%s  %s  %s  %s\n", description.name.c_str(), or_dash(description.type).c_str(),
                    or_dash(joined(description.roles, ",")).c_str(), view.loaded ? "loads" : "does not load");
        if (!view.reason.empty()) print_wrapped("  ", "why:      ", words_of(view.reason));
        // The path goes in as a single word, so blanks within it never cause a line break; the
        // library path below is treated the same way.
        print_wrapped("  ", "manifest: ", {description.path});
        print_wrapped("  ", "library:  ", {description.library.empty() ? "-" : description.library_path()});
        // A module that names no library and was not loaded shows no merit.
        if (view.loaded || !description.library.empty())
            std::printf("  merit:    %d\n", description.merit);
        if (!description.accepts.empty()) print_wrapped("  ", "accepts:  ", description.accepts);
        if (!description.reads.empty()) print_wrapped("  ", "reads:    ", description.reads);
        if (!description.writes.empty()) print_wrapped("  ", "writes:   ", description.writes);
        if (!description.magic.empty()) print_wrapped("  ", "magic:    ", signatures(description));
        // Takes the raw manifest because parameter_lines does its own escaping.
        const std::vector<std::string> parameters = parameter_lines(*view.raw);
        // Only the first line carries the label; the others get blanks of the same width to stay
        // aligned.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            std::printf("  %s%s\n", i == 0 ? "takes:    " : "          ", parameters[i].c_str());
    }
}

// Writes the raw manifest and raw reason. An empty list of modules still gives a complete object
// with an empty array.
void print_json(const std::vector<std::string>& search_paths, const std::vector<module_view>& views, bool loaded) {
    json_writer json(stdout);
    json.begin_object();
    json.key("search_path").strings(search_paths);
    json.key("modules").begin_array();
    for (const module_view& view : views) {
        const manifest& description = *view.raw;
        json.begin_object();
        json.key("name").string(description.name);
        json.key("manifest").string(description.path);
        json.key("library").optional_string(description.library.empty() ? "" : description.library_path());
        json.key("type").optional_string(description.type);
        json.key("roles").strings(description.roles);
        json.key("accepts").strings(description.accepts);
        // These come from patterns_for by role, whereas print_long shows the manifest's own reads
        // and writes lists.
        json.key("reads").strings(description.patterns_for("input"));
        json.key("writes").strings(description.patterns_for("output"));
        json.key("magic").strings(signatures(description));
        json.key("merit").integer(description.merit);
        json.key("parameters").begin_array();
        for (const auto& spec : description.parameters) {
            json.begin_object();
            json.key("role").string(spec.role);
            json.key("name").string(spec.name);
            json.key("type").string(spec.type);
            json.key("kind").string(spec.kind());
            json.key("default").optional_string(spec.fallback);
            json.key("help").string(spec.help);
            json.end_object();
        }
        json.end_array();
        json.key("usable").boolean(view.usable);
        // null says that loading was not tried, which false would confuse with a library that
        // failed to load.
        if (loaded)
            json.key("loads").boolean(view.loaded);
        else
            json.key("loads").null();
        json.key("reason").optional_string(view.raw_reason);
        json.end_object();
    }
    json.end_array();
    json.end_object();
    json.finish();
}

// The URI schemes of the usable modules, one a line, for shell completion.
void print_schemes(const std::vector<module_view>& views) {
    // The set sorts the schemes and prints one served by several modules, or in both roles, just
    // once.
    std::set<std::string> schemes;
    for (const module_view& view : views) {
        if (!view.usable) continue;
        for (const char* role : {"input", "output"})
            for (const std::string& pattern : view.shown.patterns_for(role))
                if (pattern.back() == ':') schemes.insert(pattern);
    }
    for (const std::string& scheme : schemes) std::printf("%s\n", scheme.c_str());
}

}  // namespace

exit_status plugins_command(const words& arguments) {
    std::string error;
    const auto parsed = parse_arguments(arguments, {{"long", false}, {"json", false}, {"schemes", false}}, error);
    if (!parsed) return usage_error(error);
    if (!parsed->positional.empty()) return usage_error("plugins takes no arguments");
    const bool load = parsed->has("long");
    // Adding the flags counts them: --schemes with --json gives 2 and is refused, and --schemes
    // with --long is caught by the second test. --json with --long passes.
    if (parsed->has("schemes") + parsed->has("json") > 1 || (parsed->has("schemes") && load))
        return usage_error("--schemes goes alone, and --json with --long at most");
    auto& registry = vesk::brevane::registry::instance();
    // Kept in a variable until the end because the views point into these modules.
    const auto modules = registry.modules();
    const auto views = look_at(modules, load);
    if (parsed->has("json")) {
        print_json(registry.search_paths(), views, load);
    } else if (parsed->has("schemes")) {
        print_schemes(views);
    } else if (parsed->has("long")) {
        print_long(registry.search_paths(), views);
    } else if (views.empty()) {
        // Only the plain table has this message; the other forms print their usual output for an
        // empty list. The search path is escaped after joining.
        std::printf("no plug-in modules found in %s\n", tool::printable(joined(registry.search_paths(), ":")).c_str());
    } else {
        print_table(views);
    }
    return exit_ok;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
