#pragma once
// FFmpeg's log goes to our reasons, never to standard error. The libraries
// report what went wrong through av_log; the callback keeps the last error
// line of each thread so that a refusal can name FFmpeg's own words.
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

// Installs the callback for the whole process; later calls do nothing. The
// callback is FFmpeg's one global: a program that sets its own after loading
// this module takes the log back.
void route_ffmpeg_log();

// Forgets the error line kept for this thread, before an operation whose
// failure should carry only its own words.
void clear_ffmpeg_log();
// Whether the libraries logged an error on this thread since the last clear.
bool ffmpeg_logged_error();

// "what: <FFmpeg's text for error>" followed by " (<last error line>)" when
// the library logged one on this thread since the last clear.
std::string ffmpeg_failure(const std::string& what, int error);

// Records the reason with brevane::set_refusal, as ffmpeg_failure gives it,
// and answers false.
bool refuse_ffmpeg(const std::string& what, int error);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
