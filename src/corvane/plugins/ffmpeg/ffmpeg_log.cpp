#include "ffmpeg_log.hpp"

#include "brevane/refusal.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

std::string& last_error_line() {
    thread_local std::string line;
    return line;
}

void keep_error_line(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int print_prefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) last_error_line() = std::move(text);
}

}  // namespace

void route_ffmpeg_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keep_error_line); });
}

void clear_ffmpeg_log() { last_error_line().clear(); }

std::string ffmpeg_failure(const std::string& what, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    std::string reason = what + ": " + text;
    if (!last_error_line().empty()) reason += " (" + last_error_line() + ")";
    return reason;
}

bool refuse_ffmpeg(const std::string& what, int error) { return brevane::refuse(ffmpeg_failure(what, error)); }

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
