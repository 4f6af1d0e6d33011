#pragma once
// Copying a Qt picture of any format into rows of blue, green, red, alpha bytes.
#include <QImage>

#include <cstddef>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

// Writes the bytes B, G, R, A of source.pixel(x, y) for every pixel, row y
// starting at destination + y * pitch. The destination must hold
// (height - 1) * pitch + 4 * width bytes.
void copy_as_bgra(const QImage& source, unsigned char* destination, std::size_t pitch);

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
