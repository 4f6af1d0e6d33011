/*
 * Works out once, from the options and a source size, what is to be done to pictures of that size,
 * and then does it to each picture. The figures are settled in the order of the work: crop,
 * scaling of the cropped window, padding of the scaled picture. The shaping keeps that order and
 * converts the pixel format last. Crops, scalings and pads that would change nothing stay out of
 * the plan, so an untouched picture can be passed through as it is.
 */
#include "corvane/transform/picture_plan.hpp"

#include "brevane/refusal.hpp"
#include "tessane/convert.hpp"
#include "tessane/picture_geometry.hpp"

#include <cstdint>
#include <numeric>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

namespace ts = tessane::ts;

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// a * b / c rounded to the nearest, halves away from zero (av_rescale).
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) { return (a * b + c / 2) / c; }

}  // namespace

// Compared with the cropped size, not the source's: a 1920x1080 picture cropped to 1280x720 with a
// size of 1280x720 asked for needs no scaling.
bool picture_plan::scales() const {
    const int w = crop ? crop->width : source_width, h = crop ? crop->height : source_height;
    return scaled_width != w || scaled_height != h;
}

bool picture_plan::changes_nothing() const { return !crop && !scales() && !pad && pixel_format.empty(); }

bool picture_plan::make(const transform_options& o, int width, int height, int sar_numerator, int sar_denominator,
                        picture_plan& plan) {
    picture_plan p;
    p.source_width = width;
    p.source_height = height;
    int w = width, h = height;
    if (o.crop) {
        const picture_rectangle& c = *o.crop;
        // Widened to 64 bits before adding, so that a large offset plus a large side cannot
        // overflow int and slip past the test.
        if (std::int64_t{c.x} + c.width > width || std::int64_t{c.y} + c.height > height)
            return brevane::refuse("the crop " + size_text(c.width, c.height) + " at " + std::to_string(c.x) + "," +
                                   std::to_string(c.y) + " is not inside the " + size_text(width, height) + " picture");
        // With offsets of 0 and up, a crop of the full size that passed the test above can only
        // sit at 0,0, so it is left unset.
        if (c.width != width || c.height != height) p.crop = c;
        w = c.width;
        h = c.height;
    }
    p.scaled_width = w;
    p.scaled_height = h;
    if (o.width != 0 || o.height != 0) {
        // As ffmpeg's scale=W:-2 and -2:H: the other side in proportion, even.
        std::int64_t sw = o.width, sh = o.height;
        // Dividing by twice the source side and doubling the result makes the side even. For
        // height 480 from 1920x1080: 480 x 1920 / 2160 rounds to 427, so the width is 854.
        if (sw == 0) sw = rescale(sh, w, std::int64_t{h} * 2) * 2;
        if (sh == 0) sh = rescale(sw, h, std::int64_t{w} * 2) * 2;
        // A side in proportion can round to 0: 1000x1 scaled to width 100 gives 100 x 1 / 2000,
        // which is 0.
        if (sw < 1 || sh < 1 || sw > INT_MAX || sh > INT_MAX)
            return brevane::refuse("a " + size_text(w, h) + " picture in proportion to " +
                                   size_text(o.width, o.height) + " comes to " + std::to_string(sw) + "x" +
                                   std::to_string(sh));
        p.scaled_width = static_cast<int>(sw);
        p.scaled_height = static_cast<int>(sh);
    }
    // Unless both parts of the source's ratio are above 0 it counts as unknown, and square
    // samples, 1:1, are taken.
    std::int64_t num = sar_numerator > 0 && sar_denominator > 0 ? sar_numerator : 1;
    std::int64_t den = sar_numerator > 0 && sar_denominator > 0 ? sar_denominator : 1;
    // For 1920x1080 at 1:1 scaled to 854x480 this gives 921600:922320, reduced below to 1280:1281,
    // which makes up for the width having been rounded to an even number.
    if (p.scaled_width != w || p.scaled_height != h) {
        // The displayed shape stays: sar x (out_h x in_w) / (out_w x in_h).
        num *= std::int64_t{p.scaled_height} * w;
        den *= std::int64_t{p.scaled_width} * h;
    }
    const std::int64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    // Halving both sides keeps the ratio nearly the same until each fits an int. A side that
    // reaches 0 on the way is raised to 1 below.
    while (num > INT_MAX || den > INT_MAX) {
        num /= 2;
        den /= 2;
    }
    p.sar_numerator = static_cast<int>(num == 0 ? 1 : num);
    p.sar_denominator = static_cast<int>(den == 0 ? 1 : den);
    if (o.pad) {
        const picture_rectangle& pad = *o.pad;
        if (std::int64_t{pad.x} + p.scaled_width > pad.width || std::int64_t{pad.y} + p.scaled_height > pad.height)
            return brevane::refuse("a " + size_text(p.scaled_width, p.scaled_height) + " picture at " +
                                   std::to_string(pad.x) + "," + std::to_string(pad.y) + " does not fit the " +
                                   size_text(pad.width, pad.height) + " pad");
        if (pad.width != p.scaled_width || pad.height != p.scaled_height) p.pad = pad;
    }
    p.pixel_format = o.pixel_format;
    // The options check counts an open side as 1 and knows no source size, so the limit is applied
    // again to the final size, the pad's where there is one.
    transform_options sized;
    sized.width = p.width();
    sized.height = p.height();
    sized.pixel_format = o.pixel_format;
    if (!check_options(sized)) return false;
    // Assigned only here, so the caller's plan stays as it was on every refusal.
    plan = p;
    return true;
}

// The plan must have been made for this picture's size, as the steps are chosen from the plan's
// figures and not from the picture. Once a step gives an empty picture the later ones are skipped
// and empty is returned.
ts::picture_ptr shape_picture(const ts::picture_ptr& picture, const picture_plan& plan) {
    if (!picture || plan.changes_nothing()) return picture;
    ts::picture_ptr shaped = picture;
    const auto convert = [&]() -> bool {
        if (plan.pixel_format.empty() || shaped->format->pixel_format == plan.pixel_format) return true;
        shaped = ts::convert(shaped, plan.pixel_format, 0);
        return shaped ? true : brevane::refuse("cannot convert the picture to its pixel format");
    };
    if (plan.crop) shaped = ts::crop(shaped, plan.crop->width, plan.crop->height, plan.crop->x, plan.crop->y);
    if (shaped && plan.scales()) shaped = ts::resize(shaped, plan.scaled_width, plan.scaled_height);
    if (shaped && plan.pad) shaped = ts::pad(shaped, plan.pad->width, plan.pad->height, plan.pad->x, plan.pad->y);
    if (shaped && !convert()) return {};
    return shaped;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
