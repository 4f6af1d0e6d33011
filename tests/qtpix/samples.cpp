/*
 * Supplies the qtpix tests with sample files, scratch paths and pixel comparison. The samples and
 * the scratch directory are each made on first use and then kept for the rest of the process. The
 * pixel helpers bring their different sources to packed 8-bit rows, so that same_pixels can
 * compare plain byte vectors.
 */
#include "samples.hpp"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qtpix_test {
namespace {

const std::string& sample_directory() {
    // The static runs the script once per process; if it throws, the static stays uninitialised
    // and the next call runs the script again.
    static const std::string directory = [] {
        const std::string target = QTPIX_SAMPLE_DIR;
        const std::string command = std::string("'") + QTPIX_SAMPLE_SCRIPT + "' '" + target + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the samples: " + command);
        return target;
    }();
    return directory;
}

}  // namespace

std::string sample(const std::string& name) { return sample_directory() + "/" + name; }

namespace {

// Removed with everything in it when the process ends.
struct scratch_directory {
    // The process id keeps test processes running side by side apart; clearing first removes what
    // an earlier process with the same id may have left.
    scratch_directory()
        : path(boost::filesystem::path(CORVANE_TEST_BINARY_DIR) / ("scratch-" + std::to_string(::getpid()))) {
        boost::filesystem::remove_all(path);
        boost::filesystem::create_directories(path);
    }
    ~scratch_directory() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path, ignored);
    }
    boost::filesystem::path path;
};

}  // namespace

std::string scratch(const std::string& name) {
    static const scratch_directory directory;
    return (directory.path / name).string();
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Only a failed open throws; an empty file gives an empty vector.
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> bgra_by_pixel(const QImage& image) {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // pixel() converts from whatever format the image stores, to colour not premultiplied
            // by alpha.
            const QRgb colour = image.pixel(x, y);
            bytes.insert(bytes.end(), {static_cast<unsigned char>(qBlue(colour)), static_cast<unsigned char>(qGreen(colour)),
                                       static_cast<unsigned char>(qRed(colour)), static_cast<unsigned char>(qAlpha(colour))});
        }
    return bytes;
}

std::vector<unsigned char> picture_bytes(const vesk::tessane::ts::picture& picture) {
    std::vector<unsigned char> bytes;
    // The picture must have 4 bytes a pixel; pitch may exceed this row length, and the padding is
    // left out.
    const std::size_t row = static_cast<std::size_t>(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y) {
        const unsigned char* start = picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.pitch());
        bytes.insert(bytes.end(), start, start + row);
    }
    return bytes;
}

::testing::AssertionResult same_pixels(const std::vector<unsigned char>& actual,
                                       const std::vector<unsigned char>& expected, int width) {
    // Checked first, since the loop indexes expected by actual's size.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size() << " were expected";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        // Rounds down to the pixel's first byte to print all four channels: at width 13, byte 87
        // is in pixel 21, bytes 84 to 87, shown as (8, 1).
        const std::size_t pixel = i / 4, at = pixel * 4;
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%zu, %zu): B G R A %02x %02x %02x %02x, expected %02x %02x %02x %02x",
                      pixel % static_cast<std::size_t>(width), pixel / static_cast<std::size_t>(width), actual[at],
                      actual[at + 1], actual[at + 2], actual[at + 3], expected[at], expected[at + 1],
                      expected[at + 2], expected[at + 3]);
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

std::vector<unsigned char> rounded_to_8_bits(const std::vector<unsigned char>& samples16) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < samples16.size(); i += 2) {
        // Samples come low byte first.
        const unsigned value = samples16[i] | (samples16[i + 1] << 8u);
        // 65535 is 255 * 257, so full scale gives 255; adding 128 rounds to nearest: 128 gives 0,
        // 129 gives 1.
        bytes.push_back(static_cast<unsigned char>((value + 128) / 257));
    }
    return bytes;
}

}  // namespace qtpix_test
