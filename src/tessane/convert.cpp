#include "tessane/convert.hpp"

#include "tessane/make_picture.hpp"
#include "tessane/pixel_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

enum class kind { r8g8b8, b8g8r8a8, l8, r32g32b32f, unknown };

kind kind_of(const std::wstring& name) {
    if (name == L"r8g8b8") return kind::r8g8b8;
    if (name == L"b8g8r8a8") return kind::b8g8r8a8;
    if (name == L"l8") return kind::l8;
    if (name == L"r32g32b32f") return kind::r32g32b32f;
    return kind::unknown;
}

std::uint8_t to_byte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One source row as R, G, B, A bytes.
void read_row_rgba(const picture& p, kind k, int y, std::uint8_t* rgba) {
    const int width = p.width();
    if (k == kind::r32g32b32f) {
        const float* row = reinterpret_cast<const float*>(p.data()) + std::int64_t{y} * p.pitch();
        for (int x = 0; x < width; ++x, row += 3, rgba += 4) {
            rgba[0] = to_byte(row[0]);
            rgba[1] = to_byte(row[1]);
            rgba[2] = to_byte(row[2]);
            rgba[3] = 255;
        }
        return;
    }
    const std::uint8_t* row = p.data() + std::int64_t{y} * p.pitch();
    for (int x = 0; x < width; ++x, rgba += 4) {
        switch (k) {
            case kind::r8g8b8: rgba[0] = row[3 * x]; rgba[1] = row[3 * x + 1]; rgba[2] = row[3 * x + 2]; rgba[3] = 255; break;
            case kind::b8g8r8a8: rgba[0] = row[4 * x + 2]; rgba[1] = row[4 * x + 1]; rgba[2] = row[4 * x]; rgba[3] = row[4 * x + 3]; break;
            default: rgba[0] = rgba[1] = rgba[2] = row[x]; rgba[3] = 255; break;
        }
    }
}

void write_row(const std::uint8_t* rgba, int width, kind target, unsigned char* out) {
    for (int x = 0; x < width; ++x, rgba += 4) {
        switch (target) {
            case kind::r8g8b8: out[3 * x] = rgba[0]; out[3 * x + 1] = rgba[1]; out[3 * x + 2] = rgba[2]; break;
            case kind::b8g8r8a8: out[4 * x] = rgba[2]; out[4 * x + 1] = rgba[1]; out[4 * x + 2] = rgba[0]; out[4 * x + 3] = rgba[3]; break;
            case kind::l8: out[x] = luma(rgba[0], rgba[1], rgba[2]); break;
            default: {
                float* floats = reinterpret_cast<float*>(out);
                floats[3 * x] = rgba[0] / 255.0f;
                floats[3 * x + 1] = rgba[1] / 255.0f;
                floats[3 * x + 2] = rgba[2] / 255.0f;
            }
        }
    }
}

picture_ptr make_target(kind target, int width, int height) {
    switch (target) {
        case kind::r8g8b8: return make_picture<r8g8b8>(width, height);
        case kind::b8g8r8a8: return make_picture<b8g8r8a8>(width, height);
        case kind::l8: return make_picture<l8>(width, height);
        default: return make_picture<r32g32b32f>(width, height);
    }
}

}  // namespace

picture_ptr convert(const picture_ptr& source, const std::wstring& pixel_format, int) {
    if (!source || !source->format) return {};
    const kind from = kind_of(source->format->pixel_format);
    const kind to = kind_of(pixel_format);
    if (from == kind::unknown || to == kind::unknown) return {};
    if (from == to) return source;
    if (!rows_inside_buffer(*source)) return {};
    const int width = source->width(), height = source->height();
    picture_ptr target = make_target(to, width, height);
    if (width <= 0 || height <= 0) return target;
    if (!rows_inside_buffer(*target)) return {};
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        read_row_rgba(*source, from, y, rgba.data());
        unsigned char* out = target->data() + std::int64_t{y} * target->pitch() * component_bytes(pixel_format);
        write_row(rgba.data(), width, to, out);
    }
    return target;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
