#pragma once
// Writing pictures through QImageWriter: every format the Qt found here
// writes (PNG, JPEG, WebP, TIFF, BMP, ...), named by the file's extension.
#include "tessane/image.hpp"

#include <string>

namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

// What the encoder is told beyond the pixels; -1 leaves Qt's default.
struct qt_write_settings {
    int quality = -1;      // 0..100
    int compression = -1;  // 0..9, the zlib level of PNG
    bool grey_when_grey = false;  // ?grey=auto: grey when every pixel is grey and opaque
};

// Writes the picture to file in Qt's format format ("png", "jpg").
// b8g8r8a8 pictures keep their alpha where the format has one and any pixel
// is not opaque; an opaque one is written without alpha (RGB, as Qt writes
// its own opaque pictures); r8g8b8 and l8 are handed to Qt as they are;
// r32g32b32f is clamped to 8 bits first. The file is replaced only once Qt
// wrote it whole. False with the reason recorded.
bool write_with_qt(const std::string& file, const std::string& format, const qt_write_settings& settings,
                   const ts::picture_ptr& picture);

// The formats QImageWriter writes, lower case, separated by blanks.
std::string qt_write_formats();

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
