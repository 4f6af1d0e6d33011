#pragma once
// What a movie URI says, as brevane::parse_uri reads it: the file, and
// options in its query ("movie.mkv?pixel=l8&threads=2"), each at most once.
#include "brevane/string.hpp"

#include <map>
#include <set>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

class ffmpeg_uri {
public:
    explicit ffmpeg_uri(const brevane::wstring& uri);

    // The file for a plain path or file URI; the URI itself, without its
    // query, for another scheme.
    const std::string& path() const { return path_; }
    bool names_file() const { return names_file_; }
    bool has(const std::string& name) const { return options_.count(name) != 0; }
    // The option's text, or fallback when the URI has none.
    std::string text(const std::string& name, const std::string& fallback) const;
    // A whole number from low to high, fallback when absent; false with the
    // reason recorded when the text is something else.
    bool number(const std::string& name, int low, int high, int fallback, int& out) const;
    // False with the reason recorded when an option is not among known, or
    // when the query repeats one or has one without a name.
    bool only(const std::set<std::string>& known) const;
    // False with the reason recorded when the query repeats an option or has one without a name.
    bool well_formed() const;
    const std::map<std::string, std::string>& options() const { return options_; }

private:
    std::string path_;
    bool names_file_ = true;
    std::map<std::string, std::string> options_;
    std::string malformed_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
