#pragma once
// What a sound-file URI says: the file, and options in its query.
#include "brevane/string.hpp"
#include "corvane/cv/sample_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

// Frames per second of an input whose URI names none.
constexpr int sndfile_default_fps = 25;

// The file a URI names (brevane/uri.hpp: a plain path before its query, or a file: URI), as UTF-8.
brevane::string sndfile_path(const brevane::wstring& uri);

// The rate the query parameter "fps=N" asks for, sndfile_default_fps without one,
// and 0 when N is not a whole number from 1 to INT_MAX: a mistyped rate must
// not quietly become another.
int sndfile_fps(const brevane::wstring& uri);

// What "sample=native|pcm16|pcm32|float32" asks (pcm16 without one); false,
// with the reason recorded, for any other value.
bool sndfile_sample_request(const brevane::wstring& uri, sample_request& request);

// What a store is told to write by "bits=16|24|32|float": the file's
// subtype (SF_FORMAT_PCM_16, ...), 0 without the parameter; false, with the
// reason recorded, for any other value.
bool sndfile_bits_request(const brevane::wstring& uri, int& subtype);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
