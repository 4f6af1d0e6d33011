#include "sndfile_uri.hpp"

#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"

#include <sndfile.h>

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

bool sndfile_sample_request(const brevane::wstring& uri, sample_request& request) {
    const auto text = brevane::parse_uri(brevane::to_string(uri)).parameter("sample");
    request = sample_request{};
    if (!text || parse_sample_request(*text, request)) return true;
    return brevane::refuse("sample must be native, pcm16, pcm32 or float32, not '" + *text + "'");
}

bool sndfile_bits_request(const brevane::wstring& uri, int& subtype) {
    const auto text = brevane::parse_uri(brevane::to_string(uri)).parameter("bits");
    subtype = 0;
    if (!text) return true;
    if (*text == "16") subtype = SF_FORMAT_PCM_16;
    if (*text == "24") subtype = SF_FORMAT_PCM_24;
    if (*text == "32") subtype = SF_FORMAT_PCM_32;
    if (*text == "float") subtype = SF_FORMAT_FLOAT;
    return subtype != 0 || brevane::refuse("bits must be 16, 24, 32 or float, not '" + *text + "'");
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
