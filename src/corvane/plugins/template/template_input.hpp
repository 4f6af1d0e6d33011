#pragma once
// A synthetic clip: 250 frames of 512 x 512 r8g8b8 grey at 25 frames per
// second, the grey level rising with the position. Reads nothing.
#include "corvane/cv/input_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class template_input : public input_type {
public:
    template_input() = default;
    template_input(const template_input& other) = default;
    template_input& operator=(const template_input& other) = default;
    ~template_input() override = default;

    using input_type::get_sar;

    const brevane::wstring get_uri() const override;
    const brevane::wstring get_mime_type() const override;
    bool has_video() const override;
    bool has_audio() const override;
    void get_fps(int& numerator, int& denominator) const override;
    int get_frames() const override;
    bool is_seekable() const override;
    void get_sar(int& numerator, int& denominator) const override;
    int get_video_streams() const override;
    int get_width() const override;
    int get_height() const override;
    int get_audio_streams() const override;
    // A new frame at the current position; the position does not move.
    frame_ptr fetch() override;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
