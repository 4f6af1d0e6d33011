/*
 * Checks the transform options and reads sizes, windows and frame rates from text. The parsers
 * turn text into plain numbers and write their results only when the whole text is good, so a
 * refusal leaves the caller's values alone. check_options then judges a complete set of options,
 * however it was filled, as far as that is possible without a source picture. What depends on the
 * source, such as whether a crop lies inside it, is left to picture_plan::make, which calls
 * check_options again with the final size.
 */
#include "corvane/transform/transform_options.hpp"

#include "brevane/refusal.hpp"
#include "corvane/cv/sample_type.hpp"
#include "tessane/picture_limit.hpp"
#include "tessane/picture_size.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

namespace ts = tessane::ts;

// A decimal whole number 0 .. INT_MAX, nothing around it.
bool whole(const std::string& text, int& value) {
    // Ten characters are enough for INT_MAX, 2147483647, and keep n far from overflowing. Longer
    // text is refused even if it only has leading zeros. The empty text, signs and spaces are
    // refused too.
    if (text.empty() || text.size() > 10) return false;
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > INT_MAX) return false;
    value = static_cast<int>(n);
    return true;
}

// Empty parts are kept, so n separators give n + 1 parts: "x720" splits into "" and "720", which
// is how parse_size sees an open side. Empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

bool known_pixel_format(const std::wstring& pixel) {
    return pixel == L"r8g8b8" || pixel == L"b8g8r8a8" || pixel == L"l8" || pixel == L"r32g32b32f";
}

// An unknown name also counts as 4 bytes here, as check_options looks at the sizes before it
// refuses the name.
int pixel_bytes(const std::wstring& pixel) {
    if (pixel == L"l8") return 1;
    if (pixel == L"r8g8b8") return 3;
    if (pixel == L"r32g32b32f") return 12;
    return 4;  // the widest 8-bit format, when the format is kept
}

// Two tests in turn: a negative byte count means that the size itself is refused, and a size that
// has a count must still pass the limit on picture bytes.
bool picture_size_allowed(const char* what, int width, int height, const std::wstring& pixel) {
    const std::int64_t bytes = ts::checked_level_bytes(pixel_bytes(pixel), width, height, 1);
    if (bytes < 0) return brevane::refuse(std::string(what) + ": " + ts::level_size_refusal(pixel_bytes(pixel), width, height));
    return ts::picture_bytes_allowed(bytes, width, height);
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

bool transform_options::changes_pictures() const {
    return width != 0 || height != 0 || crop || pad || !pixel_format.empty();
}

// Stops at the first option that does not hold, so one reason is recorded. Sides of 0 and empty
// names pass, as they stand for something not asked for.
bool check_options(const transform_options& o) {
    if (o.width < 0 || o.height < 0) return brevane::refuse("the size " + size_text(o.width, o.height) + " is negative");
    if (o.width != 0 || o.height != 0) {
        // An open side follows from the source's shape, unknown here, so it counts as 1. This
        // refuses only sizes that would be too large whatever the source.
        const int w = o.width != 0 ? o.width : 1, h = o.height != 0 ? o.height : 1;
        if (!picture_size_allowed("the size", w, h, o.pixel_format)) return false;
    }
    if (o.crop && (o.crop->width < 1 || o.crop->height < 1 || o.crop->x < 0 || o.crop->y < 0))
        return brevane::refuse("the crop " + size_text(o.crop->width, o.crop->height) + " at " +
                               std::to_string(o.crop->x) + "," + std::to_string(o.crop->y) +
                               " needs a size of 1 and up and a place of 0 and up");
    if (o.pad) {
        if (o.pad->width < 1 || o.pad->height < 1 || o.pad->x < 0 || o.pad->y < 0)
            return brevane::refuse("the pad " + size_text(o.pad->width, o.pad->height) + " at " +
                                   std::to_string(o.pad->x) + "," + std::to_string(o.pad->y) +
                                   " needs a size of 1 and up and a place of 0 and up");
        // The pad is the size of the finished picture, so unlike the crop it is held to the limit
        // here.
        if (!picture_size_allowed("the pad", o.pad->width, o.pad->height, o.pixel_format)) return false;
    }
    if (!o.pixel_format.empty() && !known_pixel_format(o.pixel_format))
        return brevane::refuse("the pixel format '" + std::string(o.pixel_format.begin(), o.pixel_format.end()) +
                               "' is none of r8g8b8, b8g8r8a8, l8, r32g32b32f");
    // 0/1 means that no frame rate was asked for. Any other pair must be a valid rate, so 0/2 is
    // refused.
    if (o.fps_numerator != 0 || o.fps_denominator != 1) {
        // The test of the denominator keeps the division from dividing by zero; the condition
        // below refuses such a pair in any case.
        const double fps = o.fps_denominator > 0 ? double(o.fps_numerator) / o.fps_denominator : 0.0;
        if (o.fps_numerator <= 0 || o.fps_denominator <= 0 || !(fps <= highest_rate))
            return brevane::refuse("the frame rate " + std::to_string(o.fps_numerator) + "/" +
                                   std::to_string(o.fps_denominator) + " is not above 0 and at most 1000000");
    }
    if (o.rate < 0 || o.rate > highest_rate)
        return brevane::refuse("the sample rate " + std::to_string(o.rate) + " is not 1 .. 1000000");
    if (o.channels < 0 || o.channels > most_channels)
        return brevane::refuse("the channel count " + std::to_string(o.channels) + " is not 1 .. 64");
    // Only whether the name is known matters here; the type found is not used.
    sample_type type;
    if (!o.sample_format.empty() && !sample_type_named(o.sample_format, type))
        return brevane::refuse("the sample format '" + std::string(o.sample_format.begin(), o.sample_format.end()) +
                               "' is none of pcm16, pcm32, float32");
    if (!o.resampler.empty() && o.resampler != "swr" && o.resampler != "soxr")
        return brevane::refuse("the resampler '" + o.resampler + "' is neither swr nor soxr");
    return true;
}

// "1280x" gives 1280 and 0, and the 0 tells picture_plan::make to work out that side in
// proportion. A written 0 is refused, so a 0 in the result can only come from a side left open. A
// lone "x" is refused as well.
bool parse_size(const std::string& text, int& width, int& height) {
    const auto parts = split(text, 'x');
    int w = 0, h = 0;
    const bool good = parts.size() == 2 && (!parts[0].empty() || !parts[1].empty()) &&
                      (parts[0].empty() || whole(parts[0], w)) && (parts[1].empty() || whole(parts[1], h)) &&
                      (parts[0].empty() || w > 0) && (parts[1].empty() || h > 0);
    if (!good) return brevane::refuse("a size is WxH, Wx or xH with sides of 1 and up, not '" + text + "'");
    width = w;
    height = h;
    return true;
}

// "640:360:0:60" is a window 640 wide and 360 high at x 0, y 60. Offsets may be 0 but not
// negative, since whole takes no sign.
bool parse_rectangle(const std::string& text, picture_rectangle& rectangle) {
    const auto parts = split(text, ':');
    picture_rectangle r;
    const bool good = parts.size() == 4 && whole(parts[0], r.width) && whole(parts[1], r.height) &&
                      whole(parts[2], r.x) && whole(parts[3], r.y) && r.width > 0 && r.height > 0;
    if (!good) return brevane::refuse("a window is W:H:X:Y with sides of 1 and up, not '" + text + "'");
    rectangle = r;
    return true;
}

// Both forms end as a reduced fraction: "30000/1001" stays as it is, "29.97" becomes 2997/100, and
// "30.0" becomes 300/10 and then 30/1.
bool parse_frame_rate(const std::string& text, int& numerator, int& denominator) {
    const std::string reason = "a frame rate is above 0 and at most 1000000 (30, 29.97 or 30000/1001), not '" + text + "'";
    const auto parts = split(text, '/');
    int n = 0, d = 1;
    if (parts.size() == 2) {
        if (!whole(parts[0], n) || !whole(parts[1], d) || n == 0 || d == 0) return brevane::refuse(reason);
    } else if (parts.size() == 1 && !text.empty()) {
        // A decimal: its digits over a power of ten.
        const auto dot = text.find('.');
        // Taking the dot out leaves the numerator, and the digits after it set the power of ten:
        // ".5" gives 5 and one place, so 5/10. "25." has no places and reads as 25.
        const std::string digits = dot == std::string::npos ? text : text.substr(0, dot) + text.substr(dot + 1);
        const int places = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
        // At most 6 places keep the denominator at 1000000 or below, well within an int.
        if (digits.empty() || places > 6 || (dot != std::string::npos && text.find('.', dot + 1) != std::string::npos) ||
            !whole(digits, n) || n == 0)
            return brevane::refuse(reason);
        for (int i = 0; i < places; ++i) d *= 10;
    } else {
        return brevane::refuse(reason);
    }
    // n and d are both above 0 by now, so the division and the gcd below are well defined.
    if (double(n) / d > highest_rate) return brevane::refuse(reason);
    const int common = std::gcd(n, d);
    numerator = n / common;
    denominator = d / common;
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
