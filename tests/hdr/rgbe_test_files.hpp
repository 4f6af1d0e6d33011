#pragma once
// Radiance files written byte by byte by the tests, in a scratch directory of
// their own, and the float pixels of the pictures loaded from them.
#include "scratch_directory.hpp"
#include "tessane/image.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace hdr_test {

using bytes = std::string;

inline bytes header(int width, int height, const std::string& lines = "FORMAT=32-bit_rle_rgbe\n") {
    return "#?RADIANCE\n" + lines + "\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

inline bytes raw(std::initializer_list<int> values) {
    bytes out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

inline bytes repeated(int count, std::initializer_list<int> values) {
    bytes out;
    for (int i = 0; i < count; ++i) out += raw(values);
    return out;
}

inline bytes rle_marker(int width) { return raw({2, 2, width >> 8, width & 0xff}); }

// One channel as runs of at most 127 copies of value.
inline bytes run_channel(int width, int value) {
    bytes out;
    for (int left = width; left > 0; left -= 127) out += raw({128 + (left < 127 ? left : 127), value});
    return out;
}

// One channel as literals of at most 128 bytes.
inline bytes literal_channel(const std::vector<unsigned char>& channel) {
    bytes out;
    for (std::size_t at = 0; at < channel.size(); at += 128) {
        const std::size_t n = channel.size() - at < 128 ? channel.size() - at : 128;
        out.push_back(static_cast<char>(n));
        out.append(reinterpret_cast<const char*>(channel.data() + at), n);
    }
    return out;
}

// A run-length scanline of width copies of one pixel.
inline bytes rle_solid_scanline(int width, int r, int g, int b, int e) {
    return rle_marker(width) + run_channel(width, r) + run_channel(width, g) + run_channel(width, b) +
           run_channel(width, e);
}

using rgbe = std::array<int, 4>;

inline bytes flat(const std::vector<rgbe>& pixels) {
    bytes out;
    for (const rgbe& p : pixels) out += raw({p[0], p[1], p[2], p[3]});
    return out;
}

// Every scanline run-length coded, with literal channels.
inline bytes rle_literal_scanlines(int width, const std::vector<rgbe>& pixels) {
    bytes out;
    for (std::size_t row = 0; row < pixels.size(); row += static_cast<std::size_t>(width)) {
        out += rle_marker(width);
        for (std::size_t c = 0; c < 4; ++c) {
            std::vector<unsigned char> channel;
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
                channel.push_back(static_cast<unsigned char>(pixels[row + x][c]));
            out += literal_channel(channel);
        }
    }
    return out;
}

// The floats of pixel (x, y): y * pitch() + 3 * x floats after data().
inline const float* pixel(const vesk::tessane::ts::picture& picture, int x, int y) {
    return reinterpret_cast<const float*>(picture.data()) + static_cast<std::ptrdiff_t>(y) * picture.pitch() + 3 * x;
}

// mantissa * 2^(e - 136) computed as the reference does: in double, then narrowed.
inline float reference_component(int mantissa, int e) {
    return e == 0 ? 0.0f : static_cast<float>(mantissa * std::ldexp(1.0, e - 136));
}

inline std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A scratch directory per test, removed afterwards.
class scratch_files : public ::testing::Test {
protected:
    boost::filesystem::path write(const std::string& name, const bytes& content) const {
        return scratch_.write(name, content);
    }

    const boost::filesystem::path& dir() const { return scratch_.path(); }

private:
    test_support::scratch_directory scratch_;
};

}  // namespace hdr_test
