#pragma once
// The pictures of a batch of frames in one (count, height, width, channels)
// NumPy array: the buffer is allocated once, when the first picture tells
// its shape and type, and each picture is copied straight into the places
// that asked for it, so a batch holds one decoded frame at a time beside it.
#include "array_views.hpp"

#include <cstddef>
#include <memory>

namespace vesk {
namespace corvane {
namespace python {

class picture_batch {
public:
    explicit picture_batch(std::size_t count) : count_(count) {}

    // Copies the frame's picture into each place; no GIL needed. Raises
    // corvane.Error for a frame without a picture or one unlike the first,
    // MemoryError when the batch does not fit in memory.
    void fill(const cv::frame_ptr& frame, const std::size_t* places, std::size_t count);
    // The array over the buffer, which it then owns; needs the GIL. A batch
    // of nothing is (0, height, width, 3) uint8.
    py::array release(int height, int width);

private:
    std::size_t count_;
    picture_layout first_;
    std::size_t frame_bytes_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace python
}  // namespace corvane
}  // namespace vesk
