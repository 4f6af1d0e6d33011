#include "sndfile_uri.hpp"

#include "brevane/uri.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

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

brevane::string sndfile_path(const brevane::wstring& uri) { return brevane::parse_uri(brevane::to_string(uri)).path; }

int sndfile_fps(const brevane::wstring& uri) {
    const auto fps = brevane::parse_uri(brevane::to_string(uri)).parameter("fps");
    return fps ? positive_int(*fps) : sndfile_default_fps;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
