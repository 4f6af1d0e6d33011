#pragma once
// Radiance files written by the benchmark from float pixels: each pixel to
// RGBE as the format's own writer does it (frexp of the largest component),
// each scanline run-length coded with runs of 4 or more.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline void float_to_rgbe(const float* rgb, unsigned char* out) {
    const float largest = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    if (largest < 1e-32f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int exponent = 0;
    const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
    for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(rgb[c] * scale);
    out[3] = static_cast<unsigned char>(exponent + 128);
}

inline void append_channel(std::string& out, const unsigned char* bytes, int count) {
    int at = 0;
    while (at < count) {
        // The next run of 4 or more, if any.
        int run_start = at, run_length = 0;
        for (; run_start < count; ++run_start) {
            run_length = 1;
            while (run_start + run_length < count && run_length < 127 &&
                   bytes[run_start + run_length] == bytes[run_start])
                ++run_length;
            if (run_length >= 4) break;
        }
        if (run_start >= count) run_length = 0;
        for (; at < run_start;) {
            const int n = std::min(128, run_start - at);
            out.push_back(static_cast<char>(n));
            out.append(reinterpret_cast<const char*>(bytes + at), static_cast<std::size_t>(n));
            at += n;
        }
        if (run_length >= 4) {
            out.push_back(static_cast<char>(128 + run_length));
            out.push_back(static_cast<char>(bytes[run_start]));
            at = run_start + run_length;
        }
    }
}

// The width x height picture whose pixel (x, y) is tile pixel (x % tile_width,
// y % tile_height); tile holds tile_width x tile_height x 3 floats.
inline bool write_tiled_hdr(const std::string& path, const float* tile, int tile_width, int tile_height, int width,
                            int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width);
    std::vector<unsigned char> planes(4 * static_cast<std::size_t>(width));
    std::string line;
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const float* row = tile + 3 * static_cast<std::size_t>(y % tile_height) * tile_width;
        for (int x = 0; x < width; ++x) {
            unsigned char rgbe[4];
            float_to_rgbe(row + 3 * (x % tile_width), rgbe);
            for (int c = 0; c < 4; ++c) planes[static_cast<std::size_t>(c) * width + x] = rgbe[c];
        }
        line.assign({2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 0xff)});
        for (int c = 0; c < 4; ++c) append_channel(line, planes.data() + static_cast<std::size_t>(c) * width, width);
        ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace bench
