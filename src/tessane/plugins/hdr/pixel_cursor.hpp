#pragma once
// Where the next decoded pixel goes: pixels arrive in file order, left to
// right, and the cursor steps from the end of one row to the start of the
// next, leaving the padding floats between them alone.
#include <cstddef>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

struct pixel_cursor {
    pixel_cursor(float* first_row, int width, int pitch)
        : row(first_row), width(width), pitch(static_cast<std::ptrdiff_t>(pitch)) {}

    float* current() const { return row + 3 * static_cast<std::ptrdiff_t>(column); }
    int left_in_row() const { return width - column; }

    // Moves count pixels on; count is at most left_in_row().
    void advance(int count) {
        column += count;
        if (column == width) {
            column = 0;
            row += pitch;
        }
    }

    float* row;
    int column = 0;
    int width;
    std::ptrdiff_t pitch;  // floats from one row to the next
};

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
