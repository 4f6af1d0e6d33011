#include "sndfile_uri.hpp"

#include "brevane/parameters.hpp"
#include "brevane/uri.hpp"

#include <climits>

namespace vesk {
namespace corvane {
namespace cv {

brevane::string sndfile_path(const brevane::wstring& uri) { return brevane::parse_uri(brevane::to_string(uri)).path; }

int sndfile_fps(const brevane::wstring& uri) {
    const auto fps = brevane::parse_uri(brevane::to_string(uri)).parameter("fps");
    if (!fps) return sndfile_default_fps;
    const auto parsed = brevane::parse_integer(*fps, 1, INT_MAX);
    return parsed ? static_cast<int>(*parsed) : 0;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
