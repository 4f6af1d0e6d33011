/*
 * Fills ffmpeg_read_options from a URI's query, checking one key after another. The first bad
 * value ends the parse with false, and the fields set before it keep their new values.
 */
#include "ffmpeg_read_options.hpp"

#include "brevane/refusal.hpp"
#include "ffmpeg_picture.hpp"

namespace vesk {
namespace corvane {
namespace cv {

bool parse_read_options(const ffmpeg_uri& where, ffmpeg_read_options& options) {
    // A choice is parsed only when its key is present; otherwise options keeps what the caller had
    // in it.
    if ((where.has("video") && !parse_stream_choice("video", where.text("video", ""), options.video)) ||
        (where.has("audio") && !parse_stream_choice("audio", where.text("audio", ""), options.audio)))
        return false;
    const std::string sample = where.text("sample", "pcm16");
    if (!parse_sample_request(sample, options.sample))
        return brevane::refuse("sample=" + sample + " is none of native, pcm16, pcm32, float32");
    if (!where.number("threads", 0, 64, 0, options.threads) || !where.number("fps", 1, 1000, default_fps, options.fps))
        return false;
    const std::string autorotate = where.text("autorotate", "1");
    // The text is compared exactly, so "true" or "01" is refused.
    if (autorotate != "0" && autorotate != "1") return brevane::refuse("autorotate=" + autorotate + " is neither 0 nor 1");
    options.autorotate = autorotate == "1";
    options.pixel = where.text("pixel", "");
    // An empty name skips the check, since it asks for no particular layout.
    if (!options.pixel.empty() && !picture_converter::known(options.pixel))
        return brevane::refuse("pixel=" + options.pixel + " is none of r8g8b8, b8g8r8a8, l8, r32g32b32f");
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
