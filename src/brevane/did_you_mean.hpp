#pragma once
// The known word a mistyped one was most likely meant to be: "inf" for
// "info", "--frame" for "--frames", "fsp" for "fps". The tool's commands and
// options and the framework's query parameters share it.
#include <string>
#include <vector>

namespace vesk {
namespace brevane {

// The candidate closest to word by edit distance, or one that word begins
// (or that begins word); "" when none is close enough to suggest.
std::string closest_word(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'X'?)" for the closest candidate, or "" when there is none.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace brevane
}  // namespace vesk
