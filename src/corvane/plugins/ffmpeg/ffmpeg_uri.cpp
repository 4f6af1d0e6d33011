/*
 * Splits a movie URI into a path and a map of uniquely named options, which callers then query by
 * name. The constructor reports no error itself: it keeps a message that well_formed and only turn
 * into a refusal.
 */
#include "ffmpeg_uri.hpp"

#include "brevane/parameters.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"


namespace vesk {
namespace corvane {
namespace cv {

ffmpeg_uri::ffmpeg_uri(const brevane::wstring& uri) {
    const brevane::uri parsed = brevane::parse_uri(brevane::to_string(uri));
    names_file_ = parsed.names_file();
    // Without a '?' find gives npos, and substr then keeps the whole text.
    path_ = names_file_ ? parsed.path : parsed.text.substr(0, parsed.text.find('?'));
    for (const auto& option : parsed.query) {
        if (option.first.empty()) {
            malformed_ = "an option has no name";
        } else if (!options_.emplace(option.first, option.second).second) {
            // emplace leaves the first value in place. A later fault overwrites the message of an
            // earlier one.
            malformed_ = "option '" + option.first + "' is given twice";
        }
    }
}

std::string ffmpeg_uri::text(const std::string& name, const std::string& fallback) const {
    const auto found = options_.find(name);
    // An option given with an empty value yields that empty text, not the fallback.
    return found == options_.end() ? fallback : found->second;
}

bool ffmpeg_uri::number(const std::string& name, int low, int high, int fallback, int& out) const {
    const auto found = options_.find(name);
    if (found == options_.end()) {
        out = fallback;
        return true;
    }
    const std::string& value = found->second;
    const auto parsed = brevane::parse_integer(value, low, high);
    // On refusal out is left as it was.
    if (!parsed)
        return brevane::refuse(name + "=" + value + " is not a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high));
    out = static_cast<int>(*parsed);
    return true;
}

bool ffmpeg_uri::well_formed() const { return malformed_.empty() || brevane::refuse(malformed_); }

bool ffmpeg_uri::only(const std::set<std::string>& known) const {
    if (!well_formed()) return false;
    // The map is walked in key order, so the unknown option named is the first by name, not by
    // place in the query.
    for (const auto& option : options_)
        if (known.count(option.first) == 0) return brevane::refuse("unknown option '" + option.first + "'");
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
