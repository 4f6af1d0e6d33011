#pragma once
// NumPy arrays over pictures and audio blocks, and pictures and audio blocks
// made from arrays.
//
// A view shares the bytes it shows: its base object holds a reference to the
// picture or block, which lives as long as any array over it. Picture views
// are (height, width, channels), or (depth, height, width, channels) for a
// volume, uint8 or float32, rows pitch apart, so padded rows are stepped over
// and never shown. Audio views are int16 (samples, channels).
#include "corvane/cv/frame_type.hpp"

#include <pybind11/numpy.h>

namespace vesk {
namespace corvane {
namespace python {

namespace py = pybind11;

// None for an empty pointer.
py::object picture_view(const cv::picture_ptr& picture);
py::object audio_view(const cv::audio_ptr& audio);

// Copies of the array's elements in a buffer of our own, with any strides.
// uint8 (height, width) or (height, width, 1) is l8, (height, width, 3)
// r8g8b8 and (height, width, 4) b8g8r8a8; float32 (height, width, 3) is
// r32g32b32f. Anything else raises ValueError.
cv::picture_ptr picture_from_array(const py::array& array);
// int16 (samples,) for mono or (samples, channels).
cv::audio_ptr audio_from_array(const py::array& array, int rate);

}  // namespace python
}  // namespace corvane
}  // namespace vesk
