/*
 * Keeps an input's current position within its frames and works out rates, times and ratios from
 * get_frames(), get_fps() and get_sar(). Time seeks become frame seeks, so the limits are applied
 * in one place, seek(). The rest are plain answers for an input without extras: no stream choice,
 * no properties or tags, and 16-bit sound only.
 */
#include "corvane/cv/input_type.hpp"

#include "brevane/refusal.hpp"

#include <climits>
#include <cmath>
#include <cstdint>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

int saturate(std::int64_t value) {
    if (value < INT_MIN) return INT_MIN;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

// Truncation toward zero, with NaN as 0 and values past the int range held at its ends.
int saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

// A zero denominator counts as 1.0, so an unset ratio does not cause a division by zero;
// 30000/1001 gives about 29.97.
double ratio_or_one(int numerator, int denominator) {
    return denominator != 0 ? static_cast<double>(numerator) / static_cast<double>(denominator) : 1.0;
}

}  // namespace

input_type::input_type() = default;
input_type::input_type(const input_type& other) = default;
input_type& input_type::operator=(const input_type& other) = default;
input_type::~input_type() = default;

double input_type::get_sar() const {
    int numerator = 0, denominator = 0;
    get_sar(numerator, denominator);
    return ratio_or_one(numerator, denominator);
}

bool input_type::set_video_stream(int) { return false; }
bool input_type::set_audio_stream(int) { return false; }

bool input_type::frames_known() const { return true; }

double input_type::fps() const {
    int numerator = 0, denominator = 0;
    get_fps(numerator, denominator);
    return ratio_or_one(numerator, denominator);
}

double input_type::get_duration() {
    const double frames = static_cast<double>(get_frames());
    return frames / fps();
}

// The target is clamped, not refused: with 100 frames, 250 lands on 99 and -5 on 0.
void input_type::seek(int frame, bool relative) {
    // The sum is made in 64 bits, so a large relative step ends at the int limit instead of
    // overflowing.
    position_ = relative ? saturate(std::int64_t{position_} + frame) : frame;
    if (position_ < 0) {
        position_ = 0;
        // Returning here spares the get_frames() call, which only the upper bound needs.
        return;
    }
    const int frames = get_frames();
    if (position_ >= frames) position_ = saturate(std::int64_t{frames} - 1);
}

// The product is cut toward zero: 0.5 s at 25 fps is 12.5 and seeks to frame 12, or 12 frames on
// when relative.
void input_type::seek_time(double seconds, bool relative) { seek(saturate(fps() * seconds), relative); }

int input_type::get_position() const { return position_; }

void input_type::refresh_cache(frame_ptr) {}

property_list input_type::properties() const { return {}; }

media_tags input_type::tags() const { return {}; }

// Accepts only the format the input already gives, so success changes nothing; a refusal leaves
// its reason for last_error().
bool input_type::set_sample_format(const std::wstring& name) {
    if (!has_audio()) return brevane::refuse("the input has no audio");
    return name == L"pcm16" || brevane::refuse("the input gives 16-bit sound only");
}

std::wstring input_type::get_sample_format() const { return has_audio() ? L"pcm16" : L""; }

const std::string& input_type::module_name() const { return module_name_; }
// The factories call this after a plug-in makes the input, replacing any name set before.
void input_type::set_module_name(const std::string& name) { module_name_ = name; }

void input_type::set_process_flags(int flags) { process_flags_ = flags; }
int input_type::get_process_flags() { return process_flags_; }

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
