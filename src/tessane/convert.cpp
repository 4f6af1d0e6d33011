/*
 * Converts a picture row by row through one intermediate R, G, B, A row, so each format needs only
 * a reader and a writer instead of code for every pair. Rows are bytes when both sides are 8-bit
 * or r32g32b32f, and floats as soon as a 16-bit or four-float format takes part. The float path
 * falls back on the byte reader and writer for the 8-bit formats. Unknown formats and rows outside
 * a buffer give an empty pointer before any pixel is touched.
 */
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

enum class kind { r8g8b8, b8g8r8a8, l8, r32g32b32f, r16g16b16a16, r32g32b32a32f, unknown };

// The match is exact, case included; any other name becomes unknown, which makes convert answer
// empty.
kind kind_of(const std::wstring& name) {
    if (name == L"r8g8b8") return kind::r8g8b8;
    if (name == L"b8g8r8a8") return kind::b8g8r8a8;
    if (name == L"l8") return kind::l8;
    if (name == L"r32g32b32f") return kind::r32g32b32f;
    if (name == L"r16g16b16a16") return kind::r16g16b16a16;
    if (name == L"r32g32b32a32f") return kind::r32g32b32a32f;
    return kind::unknown;
}


// The range tests come before the cast because converting NaN or an out-of-range float to an
// integer is undefined. Adding 0.5 rounds to nearest: 0.5 gives 127.5, then 128.
std::uint8_t to_byte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

// The weights add up to 1000, so white stays 255 and a grey made of three equal bytes comes back
// unchanged; 500 rounds to nearest. Pure red gives (76245 + 500) / 1000 = 76.
std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One source row as R, G, B, A bytes.
void read_row_rgba(const picture& p, kind k, int y, std::uint8_t* rgba) {
    const int width = p.width();
    if (k == kind::r32g32b32f) {
        // The cast comes before the offset because pitch counts floats here; the same offset on
        // the byte pointer would land a quarter of the way.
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
            // Only l8 gets here: r32g32b32f returned above, and read_row_floats handles the deeper
            // formats itself.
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
            // Stands for r32g32b32f alone, as write_row_floats takes care of the deeper targets
            // before calling this.
            default: {
                float* floats = reinterpret_cast<float*>(out);
                floats[3 * x] = rgba[0] / 255.0f;
                floats[3 * x + 1] = rgba[1] / 255.0f;
                floats[3 * x + 2] = rgba[2] / 255.0f;
            }
        }
    }
}

// Formats that a row of bytes would degrade. r32g32b32f is not among them: when neither side is
// deep, its partner is an 8-bit format, so nothing is lost by going through bytes.
bool deep(kind k) { return k == kind::r16g16b16a16 || k == kind::r32g32b32a32f; }

// The flag lives on the concrete r32g32b32a32f surface, so the cast yields null, and the answer
// false, for the other formats.
bool premultiplied(const picture& p) {
    const auto* floats = dynamic_cast<const r32g32b32a32f<unsigned char, default_storage<unsigned char>>*>(p.format.get());
    return floats && floats->premultiplied;
}

// Same scheme as to_byte for 16 bits. A byte of 128 read as 128 / 255 becomes 32896, which is 128
// * 257.
std::uint16_t to_word(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(value * 65535.0f + 0.5f);
}

// Where one of the deeper formats takes part, rows go through R, G, B, A
// floats: 16 bits and 8 bits scaled to 0..1 (exactly back again), floats as
// they are, colours as stored (premultiplied or not).
void read_row_floats(const picture& p, kind k, int y, float* rgba) {
    const int width = p.width();
    // Pitch counts components, so it is scaled to bytes: a pitch of 20 floats is 80 bytes.
    const std::size_t row_bytes = static_cast<std::size_t>(p.pitch()) * static_cast<std::size_t>(component_bytes(p.format->pixel_format));
    const unsigned char* row = p.data() + static_cast<std::size_t>(y) * row_bytes;
    switch (k) {
        // Four floats of 4 bytes make 16 bytes a pixel. Float sources are not clamped here, so
        // values above 1 survive into a float target.
        case kind::r32g32b32a32f: std::memcpy(rgba, row, static_cast<std::size_t>(width) * 16); return;
        case kind::r32g32b32f: {
            const float* in = reinterpret_cast<const float*>(row);
            for (int x = 0; x < width; ++x, in += 3, rgba += 4) {
                rgba[0] = in[0];
                rgba[1] = in[1];
                rgba[2] = in[2];
                rgba[3] = 1.0f;
            }
            return;
        }
        case kind::r16g16b16a16: {
            const std::uint16_t* in = reinterpret_cast<const std::uint16_t*>(row);
            for (int i = 0; i < 4 * width; ++i) rgba[i] = in[i] / 65535.0f;
            return;
        }
        default: break;
    }
    // The 8-bit formats reuse the byte reader and are then scaled, 255 becoming 1.0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 4);
    read_row_rgba(p, k, y, bytes.data());
    for (int i = 0; i < 4 * width; ++i) rgba[i] = bytes[static_cast<std::size_t>(i)] / 255.0f;
}

// Colours multiplied by alpha go back to straight ones (0 where alpha is 0).
void straighten(float* rgba, int width) {
    // Alpha itself stays as it is: a colour of 0.25 at alpha 0.5 becomes 0.5. A quotient above 1
    // is clamped later by the integer writers.
    for (int x = 0; x < width; ++x, rgba += 4) {
        const float alpha = rgba[3];
        for (int c = 0; c < 3; ++c) rgba[c] = alpha > 0.0f ? rgba[c] / alpha : 0.0f;
    }
}

void write_row_floats(const float* rgba, int width, kind target, unsigned char* out) {
    switch (target) {
        case kind::r32g32b32a32f: std::memcpy(out, rgba, static_cast<std::size_t>(width) * 16); return;
        case kind::r32g32b32f: {
            float* floats = reinterpret_cast<float*>(out);
            for (int x = 0; x < width; ++x, rgba += 4, floats += 3) {
                floats[0] = rgba[0];
                floats[1] = rgba[1];
                floats[2] = rgba[2];
            }
            return;
        }
        case kind::r16g16b16a16: {
            std::uint16_t* words = reinterpret_cast<std::uint16_t*>(out);
            for (int i = 0; i < 4 * width; ++i) words[i] = to_word(rgba[i]);
            return;
        }
        default: break;
    }
    // 8-bit targets are rounded to bytes first, so l8 takes its luma from rounded components just
    // as on the byte path.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 4);
    for (int i = 0; i < 4 * width; ++i) bytes[static_cast<std::size_t>(i)] = to_byte(rgba[i]);
    write_row(bytes.data(), width, target, out);
}

// The default serves r32g32b32f; convert has already turned unknown away.
picture_ptr make_target(kind target, int width, int height) {
    switch (target) {
        case kind::r8g8b8: return make_picture<r8g8b8>(width, height);
        case kind::b8g8r8a8: return make_picture<b8g8r8a8>(width, height);
        case kind::l8: return make_picture<l8>(width, height);
        case kind::r16g16b16a16: return make_picture<r16g16b16a16>(width, height);
        case kind::r32g32b32a32f: return make_picture<r32g32b32a32f>(width, height);
        default: return make_picture<r32g32b32f>(width, height);
    }
}

}  // namespace

picture_ptr convert(const picture_ptr& source, const std::wstring& pixel_format, int) {
    if (!source || !source->format) return {};
    const kind from = kind_of(source->format->pixel_format);
    const kind to = kind_of(pixel_format);
    if (from == kind::unknown || to == kind::unknown) return {};
    // Hands back the caller's own picture, so writing to the result changes the source. This comes
    // before the buffer check, so such a picture is returned unexamined.
    if (from == to) return source;
    if (!rows_inside_buffer(*source)) return {};
    const int width = source->width(), height = source->height();
    picture_ptr target = make_target(to, width, height);
    if (width <= 0 || height <= 0) return target;
    // A failed allocation does not throw: the surface then has null data and size 0, so the target
    // is checked before rows are written to it.
    if (!rows_inside_buffer(*target)) return {};
    const std::size_t target_row = static_cast<std::size_t>(target->pitch()) * static_cast<std::size_t>(component_bytes(pixel_format));
    if (deep(from) || deep(to)) {
        // Straight colours for a straight target; a float target keeps what the source holds.
        const bool multiplied = premultiplied(*source);
        // Targets without alpha are left out: they keep the multiplied colours, as the alpha
        // needed to undo them is dropped.
        const bool divide = multiplied && (to == kind::r16g16b16a16 || to == kind::b8g8r8a8);
        if (multiplied && to == kind::r32g32b32a32f)
            static_cast<r32g32b32a32f<unsigned char, default_storage<unsigned char>>&>(*target->format).premultiplied = true;
        std::vector<float> row(static_cast<std::size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            read_row_floats(*source, from, y, row.data());
            if (divide) straighten(row.data(), width);
            write_row_floats(row.data(), width, to, target->data() + static_cast<std::size_t>(y) * target_row);
        }
        return target;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        read_row_rgba(*source, from, y, rgba.data());
        // Widening y to 64 bits first keeps the offset from overflowing int in large pictures.
        unsigned char* out = target->data() + std::int64_t{y} * target->pitch() * component_bytes(pixel_format);
        write_row(rgba.data(), width, to, out);
    }
    return target;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
