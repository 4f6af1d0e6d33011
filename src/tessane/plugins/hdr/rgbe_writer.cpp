#include "rgbe_writer.hpp"

#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/convert.hpp"
#include "tessane/pixel_rows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float float_of(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Negative numbers and NaN count as 0.
float non_negative(float value) { return value > 0.0f ? value : 0.0f; }

// The planar run-length coding of one scanline's channel: runs of three or
// more equal bytes as (128 + count, byte), count up to 127; the bytes between
// them as (count, bytes...), count up to 128. Answers the end of the output.
unsigned char* encode_channel(const unsigned char* channel, int width, unsigned char* out) {
    int x = 0;
    while (x < width) {
        int run_start = x;
        while (run_start + 2 < width &&
               !(channel[run_start] == channel[run_start + 1] && channel[run_start] == channel[run_start + 2]))
            ++run_start;
        if (run_start + 2 >= width) run_start = width;
        while (x < run_start) {
            const int count = std::min(run_start - x, 128);
            *out++ = static_cast<unsigned char>(count);
            std::memcpy(out, channel + x, static_cast<std::size_t>(count));
            out += count;
            x += count;
        }
        if (run_start == width) break;
        int run_end = run_start;
        while (run_end < width && channel[run_end] == channel[run_start]) ++run_end;
        while (x < run_end) {
            const int count = std::min(run_end - x, 127);
            *out++ = static_cast<unsigned char>(128 + count);
            *out++ = channel[run_start];
            x += count;
        }
    }
    return out;
}

bool refuse_stream(int error) {
    return brevane::refuse(std::string("the file refused the bytes: ") + std::strerror(error != 0 ? error : EIO));
}

}  // namespace

void float_to_rgbe(const float* rgb, unsigned char* rgbe) {
    const float r = non_negative(rgb[0]), g = non_negative(rgb[1]), b = non_negative(rgb[2]);
    const float largest = std::max(r, std::max(g, b));
    if (!(largest >= 1e-32f)) {
        std::memset(rgbe, 0, 4);
        return;
    }
    // largest = m * 2^exponent with m in [0.5, 1) (frexp's terms); the biased
    // float exponent field is exponent + 126.
    const int field = static_cast<int>(bits_of(largest) >> 23);
    const int exponent = std::min(field - 126, 127);
    // 256 / 2^exponent, exactly the factor frexp(largest) * 256 / largest gives.
    const float scale = float_of(static_cast<std::uint32_t>(127 + 8 - exponent) << 23);
    const auto mantissa = [scale](float value) {
        const float scaled = value * scale;
        return static_cast<unsigned char>(scaled < 255.0f ? scaled : 255.0f);
    };
    rgbe[0] = mantissa(r);
    rgbe[1] = mantissa(g);
    rgbe[2] = mantissa(b);
    rgbe[3] = static_cast<unsigned char>(exponent + 128);
}

bool write_rgbe(std::FILE* out, const ts::picture_ptr& source) {
    if (!source || !source->format) return brevane::refuse("no picture to write");
    const ts::picture_ptr converted = ts::convert(source, L"r32g32b32f", 0);
    if (!converted)
        return brevane::refuse("pictures of format " + brevane::to_string(source->format->pixel_format) +
                               " do not convert to r32g32b32f");
    const ts::picture& p = *converted;
    const int width = p.width(), height = p.height();
    if (width <= 0 || height <= 0)
        return brevane::refuse("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels has nothing to write");
    if (!ts::rows_inside_buffer(p) || p.pitch() < std::int64_t{width} * 3)
        return brevane::refuse("the picture's rows lie outside its buffer");

    char header[96];
    const int header_bytes = std::snprintf(header, sizeof header,
                                           "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width);
    errno = 0;
    if (std::fwrite(header, 1, static_cast<std::size_t>(header_bytes), out) != static_cast<std::size_t>(header_bytes))
        return refuse_stream(errno);

    const bool run_length = width >= 8 && width < 32768;
    const std::size_t pixels = static_cast<std::size_t>(width);
    // Worst case of a coded scanline: the marker, then every channel as
    // literal packets of 128 bytes, one count byte each.
    std::vector<unsigned char> planes(run_length ? 4 * pixels : 0);
    std::vector<unsigned char> line(run_length ? 4 + 4 * (pixels + pixels / 128 + 1) : 4 * pixels);
    const float* row = reinterpret_cast<const float*>(p.data());
    for (int y = 0; y < height; ++y, row += p.pitch()) {
        unsigned char* end = line.data();
        if (run_length) {
            unsigned char* channels[4] = {planes.data(), planes.data() + pixels, planes.data() + 2 * pixels,
                                          planes.data() + 3 * pixels};
            for (std::size_t x = 0; x < pixels; ++x) {
                unsigned char rgbe[4];
                float_to_rgbe(row + 3 * x, rgbe);
                channels[0][x] = rgbe[0];
                channels[1][x] = rgbe[1];
                channels[2][x] = rgbe[2];
                channels[3][x] = rgbe[3];
            }
            *end++ = 2;
            *end++ = 2;
            *end++ = static_cast<unsigned char>(width >> 8);
            *end++ = static_cast<unsigned char>(width & 0xff);
            for (unsigned char* channel : channels) end = encode_channel(channel, width, end);
        } else {
            for (std::size_t x = 0; x < pixels; ++x, end += 4) float_to_rgbe(row + 3 * x, end);
        }
        const std::size_t bytes = static_cast<std::size_t>(end - line.data());
        if (std::fwrite(line.data(), 1, bytes, out) != bytes) return refuse_stream(errno);
    }
    return true;
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
