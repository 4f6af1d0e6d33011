#pragma once
// Inputs and stores by URI, made by the first media plug-in the framework
// lists for the URI that loads.
//
// When a factory answers an empty pointer, last_error() says why: no module
// accepts the URI, the module does not load (its path and the loader's text),
// or the module refused the URI ("module sndfile refused 'n.wav?fps=0': fps
// must be 1..48000"). The text belongs to the calling thread and stays until
// the next factory call on it; a successful call leaves it empty.
#include "brevane/string.hpp"
#include "corvane/cv/export.hpp"
#include "corvane/cv/input_type.hpp"
#include "corvane/cv/store_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

CORVANE_CV_EXPORT input_ptr create_input(const brevane::wstring& uri);
CORVANE_CV_EXPORT input_ptr create_input(const brevane::string& uri);
// The sample frame goes to the plug-in unchanged.
CORVANE_CV_EXPORT store_ptr create_store(const brevane::wstring& uri, frame_ptr sample);
CORVANE_CV_EXPORT store_ptr create_store(const brevane::string& uri, frame_ptr sample);
// Why the last create_input or create_store on this thread answered empty.
CORVANE_CV_EXPORT std::string last_error();

}  // namespace cv

// Start-up and shut-down hooks; they have nothing to do and answer true.
CORVANE_CV_EXPORT bool init();
CORVANE_CV_EXPORT bool uninit();

}  // namespace corvane
}  // namespace vesk
