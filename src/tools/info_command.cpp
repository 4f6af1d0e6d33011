// corvane info URI: the properties of a media input.
#include "commands.hpp"
#include "field_list.hpp"
#include "report.hpp"
#include "corvane/cv/corvane.hpp"

#include <cstdio>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

std::string yes_no(bool value) { return value ? "yes" : "no"; }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string ratio(int numerator, int denominator) {
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

}  // namespace

exit_status info_command(const words& arguments) {
    if (arguments.size() != 1) return usage_error("info needs one URI");
    const auto input = vesk::corvane::cv::create_input(arguments[0]);
    if (!input) return fail(vesk::corvane::cv::last_error());
    const std::string mime = vesk::brevane::to_string(input->get_mime_type());
    int fps_numerator = 0, fps_denominator = 0, sar_numerator = 0, sar_denominator = 0;
    input->get_fps(fps_numerator, fps_denominator);
    input->get_sar(sar_numerator, sar_denominator);
    print_field(stdout, "uri", vesk::brevane::to_string(input->get_uri()));
    print_field(stdout, "mime-type", mime.empty() ? "-" : mime);
    print_field(stdout, "video", yes_no(input->has_video()));
    print_field(stdout, "video-streams", std::to_string(input->get_video_streams()));
    print_field(stdout, "audio", yes_no(input->has_audio()));
    print_field(stdout, "audio-streams", std::to_string(input->get_audio_streams()));
    print_field(stdout, "fps", ratio(fps_numerator, fps_denominator) + " = " + number(input->fps()));
    print_field(stdout, "frames", std::to_string(input->get_frames()));
    print_field(stdout, "duration", number(input->get_duration()) + " s");
    print_field(stdout, "width", std::to_string(input->get_width()));
    print_field(stdout, "height", std::to_string(input->get_height()));
    print_field(stdout, "sar", ratio(sar_numerator, sar_denominator) + " = " + number(input->get_sar()));
    print_field(stdout, "seekable", yes_no(input->is_seekable()));
    return exit_ok;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
