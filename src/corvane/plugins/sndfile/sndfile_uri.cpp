#include "sndfile_uri.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

int positive_int(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return errno != 0 || value < 1 || value > INT_MAX ? 0 : static_cast<int>(value);
}

}  // namespace

brevane::string sndfile_path(const brevane::wstring& uri) { return brevane::to_string(uri.substr(0, uri.find(L'?'))); }

int sndfile_fps(const brevane::wstring& uri) {
    const auto question = uri.find(L'?');
    if (question == brevane::wstring::npos) return sndfile_default_fps;
    std::istringstream query(brevane::to_string(uri.substr(question + 1)));
    int fps = sndfile_default_fps;
    for (std::string option; std::getline(query, option, '&');)
        if (option.compare(0, 4, "fps=") == 0) fps = positive_int(option.substr(4));
    return fps;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
