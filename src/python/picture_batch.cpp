/*
 * Gathers pictures into one packed buffer and hands it to NumPy without a second copy. The first
 * fill fixes the layout and allocates room for the whole batch; later fills must match that
 * layout, since a place's offset is its index times frame_bytes_. Release comes last, as it gives
 * the buffer away.
 */
#include "picture_batch.hpp"

#include "error.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace vesk {
namespace corvane {
namespace python {
namespace {

std::string size_text(const picture_layout& layout) {
    return std::to_string(layout.width) + "x" + std::to_string(layout.height) + "x" + std::to_string(layout.channels) +
           (layout.component == 4 ? " float32" : " uint8");
}

}  // namespace

// Needs at least one place, as places[0] is read unconditionally, and every place must be below
// the batch's count.
void picture_batch::fill(const cv::frame_ptr& frame, const std::size_t* places, std::size_t count) {
    const cv::picture_ptr picture = frame->get_image();
    if (!picture) throw error("frame " + std::to_string(frame->get_position()) + " carries no picture to put in an array");
    const picture_layout layout = layout_of(*picture);
    if (layout.empty() || layout.depth != 1)
        throw error("frame " + std::to_string(frame->get_position()) + " has no flat picture to put in an array");
    if (!buffer_) {
        const auto row = static_cast<std::uint64_t>(layout.width * layout.channels * layout.component);
        const std::uint64_t bytes = row * static_cast<std::uint64_t>(layout.height);
        // Dividing tests the size without computing it, so frame_bytes_ * count_ below cannot
        // wrap; a count of 0 skips the division.
        if (count_ != 0 && bytes > std::numeric_limits<std::size_t>::max() / count_) throw std::bad_alloc();
        first_ = layout;
        frame_bytes_ = static_cast<std::size_t>(bytes);
        buffer_.reset(new unsigned char[frame_bytes_ * count_]);
    }
    if (layout.width != first_.width || layout.height != first_.height || layout.channels != first_.channels ||
        layout.component != first_.component)
        throw error("frame " + std::to_string(frame->get_position()) + " is " + size_text(layout) + ", the batch's first " +
                    size_text(first_) + "; ask for a list (as_array=False)");
    // Rows are packed in the array while the source may pad them: 5 pixels of 3 bytes take 15
    // bytes here even when row_stride is 16.
    const auto row_bytes = static_cast<std::size_t>(layout.width * layout.channels * layout.component);
    unsigned char* const first_place = buffer_.get() + places[0] * frame_bytes_;
    for (py::ssize_t y = 0; y < layout.height; ++y)
        std::memcpy(first_place + static_cast<std::size_t>(y) * row_bytes, layout.base + y * layout.row_stride, row_bytes);
    // Further places copy the first one, already packed, in a single memcpy each.
    for (std::size_t i = 1; i < count; ++i) std::memcpy(buffer_.get() + places[i] * frame_bytes_, first_place, frame_bytes_);
}

py::array picture_batch::release(int height, int width) {
    const auto n = static_cast<py::ssize_t>(count_);
    if (!buffer_) return py::array(py::dtype::of<std::uint8_t>(), std::vector<py::ssize_t>{n, height, width, 3});
    unsigned char* data = buffer_.release();
    // The capsule becomes the array's base, so NumPy uses the buffer in place and delete[] runs
    // once nothing refers to it.
    py::capsule owner(data, [](void* held) { delete[] static_cast<unsigned char*>(held); });
    const py::dtype type = first_.component == 4 ? py::dtype::of<float>() : py::dtype::of<std::uint8_t>();
    return py::array(type, std::vector<py::ssize_t>{n, first_.height, first_.width, first_.channels}, data, owner);
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
