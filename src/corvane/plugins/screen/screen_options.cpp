/*
 * Turns the query of a screen URI into screen_options, stopping at the first name or value it
 * can't accept. Options the URI leaves out keep their defaults, and a failure records its reason
 * and yields nullopt, not a partly filled result.
 */
#include "corvane/plugins/screen/screen_options.hpp"

#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"

namespace vesk {
namespace corvane {
namespace cv {
namespace {

constexpr int largest_side = 16384;

// "640x360": two counts 1 .. 16384.
bool parse_size(const std::string& text, screen_options& options) {
    // Splits at the first x, so "640x360" gives 640 and 360; a further x stays in the height's
    // text for parse_count to judge.
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos) return false;
    const auto width = brevane::parse_count(text.substr(0, cross));
    const auto height = brevane::parse_count(text.substr(cross + 1));
    // The results are tested before they are dereferenced.
    if (!width || !height || *width < 1 || *height < 1 || *width > largest_side || *height > largest_side)
        return false;
    // Stored only once both sides pass, so a refused size leaves options unchanged.
    options.width = *width;
    options.height = *height;
    return true;
}

}  // namespace

std::optional<screen_options> parse_screen_options(const brevane::wstring& uri) {
    screen_options options;
    for (const auto& [name, value] : brevane::parse_uri(brevane::to_string(uri)).query) {
        if (name == "size") {
            if (!parse_size(value, options)) {
                brevane::set_refusal("size must be WIDTHxHEIGHT, each 1.." + std::to_string(largest_side) + ", not '" +
                                     value + "'");
                return std::nullopt;
            }
        } else if (name == "title") {
            // Unlike log, title may be empty.
            options.title = value;
        } else if (name == "log") {
            if (value.empty()) {
                brevane::set_refusal("log must name a file");
                return std::nullopt;
            }
            options.log_path = value;
        } else {
            brevane::set_refusal("screen takes size, title and log, not '" + name + "'");
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
