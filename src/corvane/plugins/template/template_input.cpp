/*
 * Generates a grey test clip from nothing but the current position. The fixed answers of the query
 * methods feed fetch, which takes the size, aspect ratio, rate and frame count from them, so a
 * change to a query changes the frames as well. Each fetch builds its own picture and keeps
 * nothing.
 */
#include "template_input.hpp"

#include "tessane/make_picture.hpp"

#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

const brevane::wstring template_input::get_uri() const { return L"template:"; }
const brevane::wstring template_input::get_mime_type() const { return L""; }
bool template_input::has_video() const { return true; }
bool template_input::has_audio() const { return false; }

void template_input::get_fps(int& numerator, int& denominator) const {
    numerator = 25;
    denominator = 1;
}

int template_input::get_frames() const { return 250; }
bool template_input::is_seekable() const { return true; }

void template_input::get_sar(int& numerator, int& denominator) const {
    numerator = 1;
    denominator = 1;
}

int template_input::get_video_streams() const { return 1; }
int template_input::get_width() const { return 512; }
int template_input::get_height() const { return 512; }
int template_input::get_audio_streams() const { return 0; }

frame_ptr template_input::fetch() {
    frame_ptr frame(new frame_type);
    int sar_numerator = 1, sar_denominator = 1;
    get_sar(sar_numerator, sar_denominator);
    frame->set_sar(sar_numerator, sar_denominator);
    // At 25 frames per second, position 50 is shown at 2 seconds and lasts 0.04.
    frame->set_pts(get_position() / fps());
    frame->set_duration(1.0 / fps());
    frame->set_position(get_position());
    const int width = get_width();
    const int height = get_height();
    const picture_ptr picture = tessane::ts::make_picture<tessane::ts::r8g8b8>(width, height);
    // Truncation toward zero, then the low 8 bits.
    const int level = static_cast<int>(static_cast<double>(get_position()) / get_frames() * 255.0);
    // Padding bytes get the level too; a picture without a buffer gets nothing.
    if (picture->size() > 0)
        std::memset(picture->data(), level & 0xff, static_cast<std::size_t>(picture->size()));
    frame->set_image(picture);
    return frame;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
