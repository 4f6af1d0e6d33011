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

#include <vector>

namespace vesk {
namespace corvane {
namespace python {

namespace py = pybind11;

// Where a picture's pixels lie, in bytes.
struct picture_layout {
    unsigned char* base = nullptr;
    py::ssize_t depth = 1, height = 0, width = 0, channels = 0, component = 1;
    py::ssize_t row_stride = 0, slice_stride = 0;
    bool empty() const { return depth <= 0 || height <= 0 || width <= 0 || channels <= 0; }
    std::vector<py::ssize_t> shape() const {
        if (depth > 1) return {depth, height, width, channels};
        return {height, width, channels};
    }
    std::vector<py::ssize_t> strides() const {
        if (depth > 1) return {slice_stride, row_stride, channels * component, component};
        return {row_stride, channels * component, component};
    }
};

// Imports NumPy and sets up pybind11's table of its C interface, once, when
// the module is imported. Done on first use instead, two threads asking for
// their first arrays at once deadlock: one waits, holding the GIL, for the
// one-time set-up that the other runs and that needs the GIL to import NumPy.
void prepare_numpy();

// Raises corvane.Error when a row of any slice would lie outside the buffer.
picture_layout layout_of(const tessane::ts::picture& picture);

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
