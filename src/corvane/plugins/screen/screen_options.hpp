#pragma once
// What a screen: URI asks for: "screen:?size=640x360&title=Clip&log=/tmp/shown.log".
#include "brevane/string.hpp"

#include <optional>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

struct screen_options {
    int width = 0;  // 0 × 0: the first picture's display size, fitted to the screen
    int height = 0;
    std::string title = "corvane";
    // Where to write one line per picture shown or dropped; empty: no log.
    std::string log_path;
};

// The options, or nothing with the reason recorded.
std::optional<screen_options> parse_screen_options(const brevane::wstring& uri);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
