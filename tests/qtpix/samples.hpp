#pragma once
// The sample pictures of the qtpix tests and the bytes they should load as.
#include "tessane/image.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace qtpix_test {

// The path of a sample made by make_samples.sh; the first call makes them.
std::string sample(const std::string& name);

// A path in a scratch directory of this test process.
std::string scratch(const std::string& name);

std::vector<unsigned char> read_file(const std::string& path);

// B, G, R, A of pixel(x, y) for every pixel, rows packed.
std::vector<unsigned char> bgra_by_pixel(const QImage& image);

// The picture's pixels, rows packed.
std::vector<unsigned char> picture_bytes(const vesk::tessane::ts::picture& picture);

// Success when both hold the same B, G, R, A pixels; else names the first
// pixel that differs, counting along rows of the given width.
::testing::AssertionResult same_pixels(const std::vector<unsigned char>& actual,
                                       const std::vector<unsigned char>& expected, int width);

// ImageMagick's 16-bit B, G, R, A samples brought to 8 bits by rounding.
std::vector<unsigned char> rounded_to_8_bits(const std::vector<unsigned char>& samples16);

}  // namespace qtpix_test
