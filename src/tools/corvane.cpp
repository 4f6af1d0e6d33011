// corvane: the command-line tool.
#include "tessane/pixel_request.hpp"
#include "brevane/registry.hpp"
#include "commands.hpp"
#include "brevane/did_you_mean.hpp"
#include "help_text.hpp"
#include "parameter_table.hpp"
#include "printable_text.hpp"
#include "report.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

using handler = exit_status (*)(const words&);

const std::map<std::string, handler>& handlers() {
    static const std::map<std::string, handler> commands = {
        {"plugins", plugins_command}, {"info", info_command}, {"copy", copy_command}, {"image", image_command},
        {"play", play_command}};
    return commands;
}

// "--help" (or "-h") among a command's options, before any "--".
bool asks_for_help(const words& arguments) {
    for (const std::string& word : arguments) {
        if (word == "--") return false;
        if (word == "--help" || word == "-h") return true;
    }
    return false;
}

exit_status unknown_command(const std::string& command) {
    return usage_error("unknown command '" + command + "'" + brevane::did_you_mean(command, command_names()));
}

exit_status help_command(const words& arguments) {
    if (arguments.empty()) {
        print_help();
        return exit_ok;
    }
    if (arguments.size() > 1) return usage_error("help takes one COMMAND");
    const std::string& command = arguments[0] == "--help" || arguments[0] == "-h" ? "help" : arguments[0];
    if (print_command_help(command) || print_module_help(command)) return exit_ok;
    return unknown_command(command);
}

// Once a run, before any module is looked for: the framework skips the
// entries of BREVANE_PLUGIN_PATH it does not trust without a word.
void warn_of_refused_search_entries() {
    for (const auto& refused : vesk::brevane::registry::instance().refused_search_paths())
        std::fprintf(stderr, "corvane: %s\n", printable(refused.reason).c_str());
}

exit_status run(const words& arguments) {
    if (arguments.empty()) {
        print_usage(stderr);
        return exit_usage;
    }
    const std::string& command = arguments[0];
    const words rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h") return help_command(rest);
    if (command == "help") return help_command(rest);
    if (command == "--version") {
        print_version();
        return exit_ok;
    }
    const auto found = handlers().find(command);
    if (found == handlers().end()) return unknown_command(command);
    if (asks_for_help(rest)) return help_command({command});
    warn_of_refused_search_entries();
    return found->second(rest);
}

// Output still in the buffer must reach its place too, or the run failed.
exit_status flush_standard_output(exit_status status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (flushed || status != exit_ok) return status;
    return fail(standard_output_error(errno));
}

}  // namespace
}  // namespace tool
}  // namespace corvane
}  // namespace vesk

int main(int argc, char** argv) {
    // A reader that goes away must show as a write error, not end the tool
    // silently; the library itself leaves signal handling alone.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a write past the file size limit (ulimit -f) fails with EFBIG
    // and is reported, rather than ending the tool before it can clean up.
    std::signal(SIGXFSZ, SIG_IGN);
    // The tool keeps what picture files hold: 16 bits stay 16 bits, alpha
    // stays (a path's ?pixel=default asks for the 8-bit forms).
    vesk::tessane::ts::set_native_pixels(true);
    namespace tool = vesk::corvane::tool;
    tool::exit_status status = tool::exit_ok;
    try {
        status = tool::run(tool::words(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        // The library passes exceptions of the platforms through; the tool
        // still ends with its one-line error.
        status = tool::fail(std::string("unexpected error: ") + error.what());
    } catch (...) {
        status = tool::fail("unexpected error: a plug-in threw an exception that is not a std::exception");
    }
    // Every input and store is gone by now, so the modules can be told.
    vesk::brevane::registry::instance().shutdown();
    return tool::flush_standard_output(status);
}
