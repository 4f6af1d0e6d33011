#pragma once
// Inputs and stores by URI, made by the first media plug-in the framework
// lists for the URI.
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

}  // namespace cv

// Start-up and shut-down hooks; they have nothing to do and answer true.
CORVANE_CV_EXPORT bool init();
CORVANE_CV_EXPORT bool uninit();

}  // namespace corvane
}  // namespace vesk
