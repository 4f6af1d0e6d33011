/*
 * Stores one frame's picture, audio and timing behind plain setters and getters. Copies share the
 * picture and audio, so replacing either in one frame leaves the other frame alone, while a change
 * made inside the shared object shows in both. Values are kept as given, without range checks.
 */
#include "corvane/cv/frame_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

frame_type::frame_type() = default;
frame_type::frame_type(const frame_type& other) = default;
frame_type& frame_type::operator=(const frame_type& other) = default;

// Lets go of this frame's shares only; a picture or block that someone else still holds lives on.
frame_type::~frame_type() {
    audio_.reset();
    picture_.reset();
}

void frame_type::set_image(picture_ptr picture) { picture_ = std::move(picture); }
picture_ptr frame_type::get_image() { return picture_; }
void frame_type::set_audio(audio_ptr audio) { audio_ = std::move(audio); }
audio_ptr frame_type::get_audio() { return audio_; }
void frame_type::set_pts(double pts) { pts_ = pts; }
double frame_type::get_pts() const { return pts_; }
void frame_type::set_position(int position) { position_ = position; }
int frame_type::get_position() const { return position_; }
void frame_type::set_duration(double duration) { duration_ = duration; }
double frame_type::get_duration() const { return duration_; }

void frame_type::set_sar(int numerator, int denominator) {
    sar_numerator_ = numerator;
    sar_denominator_ = denominator;
}

void frame_type::get_sar(int& numerator, int& denominator) const {
    numerator = sar_numerator_;
    denominator = sar_denominator_;
}

// A 720x576 picture with sar 16/15 gives 1.25 × 1.0667, about 1.333. Reading through get_sar() and
// get_image() makes a derived class's overrides count here too.
double frame_type::aspect_ratio() {
    int numerator = 0, denominator = 0;
    get_sar(numerator, denominator);
    int width = 0, height = 0;
    if (const picture_ptr picture = get_image()) {
        width = picture->width();
        height = picture->height();
    }
    // Dividing as doubles keeps the fraction and makes 0 / 0 a NaN, where integer division by zero
    // would be undefined.
    const double picture_ratio = static_cast<double>(width) / static_cast<double>(height);
    if (numerator == 0) return picture_ratio;
    return picture_ratio * (static_cast<double>(numerator) / static_cast<double>(denominator));
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
