/*
 * Turns what FFmpeg logs into text for failure messages. Once route_ffmpeg_log has run, av_log
 * calls keep_error_line, which stores the newest error line in a string belonging to the logging
 * thread; ffmpeg_failure appends that line to FFmpeg's text for the error code. Clearing, the
 * operation and the failure text therefore belong on one thread, in that order.
 */
#include "ffmpeg_log.hpp"

#include "brevane/refusal.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cctype>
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

// "[libx264 @ 0x5647...] text" as "[libx264] text": the address differs from
// run to run and tells a user nothing.
std::string without_addresses(std::string text) {
    std::size_t at = text.find(" @ 0x");
    while (at != std::string::npos) {
        // Five characters skip " @ 0x". In "[h264 @ 0x55d0] x" at is 5 and end stops at 14, so
        // nine characters go and "[h264] x" stays.
        std::size_t end = at + 5;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end < text.size() && text[end] == ']')
            text.erase(at, end - at);
        else
            at = end;
        at = text.find(" @ 0x", at);
    }
    return text;
}

void keep_error_line(void* object, int level, const char* format, va_list arguments) {
    // FFmpeg's levels fall as severity rises, so fatal lines pass here too.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    // Set afresh on each call, so every message is formatted as the start of a line, prefix
    // included.
    int print_prefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) last_error_line() = without_addresses(std::move(text));
}

}  // namespace

void route_ffmpeg_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keep_error_line); });
}

void clear_ffmpeg_log() { last_error_line().clear(); }

bool ffmpeg_logged_error() { return !last_error_line().empty(); }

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
