/*
 * Turns the text of a still URI into a target, and a target back into the URI of one numbered
 * file. parse_still_target keeps the parameters it reads itself and sets the others aside in
 * writer_query. file_uri later attaches those to each file name it builds.
 */
#include "still_target.hpp"

#include "brevane/parameters.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"

#include <climits>

namespace vesk {
namespace corvane {
namespace cv {

// Fields are filled as they are parsed, so after a refusal the target may be partly set and
// callers drop it.
bool parse_still_target(const std::string& text, still_target& target) {
    const brevane::uri uri = brevane::parse_uri(text);
    if (!uri.names_file()) return brevane::refuse("names no file");
    target.path = uri.path;
    target.pattern = parse_frame_pattern(uri.path);
    // Without the parameter start stays unset, which is not the same as 0: only then may a
    // sequence look for its first file.
    if (const auto start = uri.parameter("start")) {
        const auto parsed = brevane::parse_integer(*start, 0, INT_MAX);
        if (!parsed) return brevane::refuse("start must be a frame number 0.." + std::to_string(INT_MAX) + ", not '" + *start + "'");
        target.start = static_cast<int>(*parsed);
    }
    if (const auto fps = uri.parameter("fps")) {
        const auto parsed = brevane::parse_rate(*fps, 1, INT_MAX);
        if (!parsed) return brevane::refuse("fps must be a rate N or N/M of whole numbers above 0, not '" + *fps + "'");
        target.fps_numerator = static_cast<int>(parsed->numerator);
        target.fps_denominator = static_cast<int>(parsed->denominator);
    }
    // Order and repeated names are kept, as file_uri compares the whole list with what it reads
    // back.
    for (const auto& [name, value] : uri.query) {
        if (name == "start" || name == "fps") continue;
        target.writer_query.emplace_back(name, value);
    }
    return true;
}

// The plain path with its query where that reads back as the same file and
// parameters (so that reasons name the file as given), else a file URI.
std::string still_target::file_uri(int number) const {
    const std::string name = file(number);
    std::string plain = name;
    for (std::size_t i = 0; i < writer_query.size(); ++i)
        plain += (i == 0 ? "?" : "&") + writer_query[i].first +
                 (writer_query[i].second.empty() ? "" : "=" + writer_query[i].second);
    // A name such as "a?b.png" would be split at the question mark, so its path no longer equals
    // the name and the encoded form is returned.
    const brevane::uri read_back = brevane::parse_uri(plain);
    if (read_back.scheme.empty() && read_back.path == name && read_back.query == writer_query && read_back.fragment.empty())
        return plain;
    return brevane::file_uri(name, writer_query);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
