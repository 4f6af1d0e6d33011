/*
 * Picks the path and the query options out of a sound-file URI. Each function parses the URI
 * afresh and they share no state, so they can be called in any order.
 */
#include "sndfile_uri.hpp"

#include "brevane/parameters.hpp"
#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"

#include <sndfile.h>

#include <climits>

namespace vesk {
namespace corvane {
namespace cv {

brevane::string sndfile_path(const brevane::wstring& uri) { return brevane::parse_uri(brevane::to_string(uri)).path; }

int sndfile_fps(const brevane::wstring& uri) {
    const auto fps = brevane::parse_uri(brevane::to_string(uri)).parameter("fps");
    if (!fps) return sndfile_default_fps;
    const auto parsed = brevane::parse_integer(*fps, 1, INT_MAX);
    // Valid rates start at 1, so 0 is free to mark a bad value such as fps=0, distinct from the
    // default for no fps.
    return parsed ? static_cast<int>(*parsed) : 0;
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
    // The accepted subtypes are all nonzero, so a 0 left here means no text matched, as with
    // bits=20.
    return subtype != 0 || brevane::refuse("bits must be 16, 24, 32 or float, not '" + *text + "'");
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
