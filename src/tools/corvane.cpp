// corvane: the command-line tool.
#include "brevane/registry.hpp"
#include "commands.hpp"
#include "help_text.hpp"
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

exit_status run(const words& arguments) {
    if (arguments.empty()) return usage_error("no command given");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        print_help();
        return exit_ok;
    }
    if (command == "--version") {
        print_version();
        return exit_ok;
    }
    using handler = exit_status (*)(const words&);
    static const std::map<std::string, handler> commands = {
        {"plugins", plugins_command}, {"info", info_command}, {"copy", copy_command}, {"image", image_command}};
    const auto found = commands.find(command);
    if (found == commands.end()) return usage_error("unknown command '" + command + "'");
    return found->second(words(arguments.begin() + 1, arguments.end()));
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
