/*
 * Turns a parsed URI into the URL, protocol list and shown name that FFmpeg is opened with, and
 * opens inputs and outputs under those limits. ffmpeg_location_of chooses the location or records
 * why there is none; the two open functions then pass its protocols to libavformat as the
 * whitelist. An input also gets its own io_open callback, which compares each URL with the
 * context's and hands a match on to libavformat's default callback.
 */
#include "ffmpeg_protocols.hpp"

#include "brevane/refusal.hpp"
#include "brevane/uri.hpp"

#include <cstring>
#include <sstream>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The schemes the build declares in the manifest ("http: https:"), and the
// protocols each may use: a redirect may go from one to the other.
bool declared(const std::string& scheme) {
    std::istringstream list(CORVANE_FFMPEG_SCHEMES);
    // Whole words are compared, colon included, so "http" does not match a declared "https:".
    for (std::string word; list >> word;)
        if (word == scheme + ":") return true;
    return false;
}

// tls and tcp are listed because FFmpeg applies the whitelist to the protocols beneath http and
// https too. Null means the scheme is not a network one known here.
const char* network_protocols(const std::string& scheme) {
    if (scheme == "http" || scheme == "https") return "http,https,tls,tcp";
    return nullptr;
}

using open_function = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

open_function default_open() {
    // The default callback is read once from a throwaway context and kept for later calls. A null
    // from a failed allocation is kept as well, so open_fenced_input checks for it.
    static const open_function open = [] {
        AVFormatContext* context = avformat_alloc_context();
        const open_function found = context ? context->io_open : nullptr;
        avformat_free_context(context);
        return found;
    }();
    return open;
}

// Demuxers open further URLs through io_open: playlists their entries, image
// sequences their files, some containers the files they refer to. Only the
// URL the context was opened with is let through.
int open_only_own_url(AVFormatContext* context, AVIOContext** output, const char* url, int flags,
                      AVDictionary** options) {
    // The match is byte for byte, so a file's URL has to carry its "file:" prefix here too.
    if (context->url == nullptr || url == nullptr || std::strcmp(context->url, url) != 0) {
        av_log(context, AV_LOG_ERROR, "'%s' is another file than the one opened; the module opens no other\n",
               url ? url : "");
        return AVERROR(EPERM);
    }
    return default_open()(context, output, url, flags, options);
}

// The open calls leave the options they did not use in the dictionary, so it is freed on every way
// out.
struct dictionary {
    AVDictionary* entries = nullptr;
    ~dictionary() { av_dict_free(&entries); }
};

}  // namespace

ffmpeg_location ffmpeg_file_location(const std::string& path) { return {"file:" + path, "file", path}; }

ffmpeg_location ffmpeg_standard_output() { return {"pipe:1", "pipe", "standard output"}; }

std::optional<ffmpeg_location> ffmpeg_location_of(const brevane::uri& target) {
    if (!target.problem.empty()) {
        brevane::set_refusal(target.problem);
        return std::nullopt;
    }
    if (target.names_file()) return ffmpeg_file_location(target.path);
    if (target.scheme == "pipe") {
        if (!target.path.empty()) {
            brevane::set_refusal("pipe: is standard input or output alone, not '" + target.path + "'");
            return std::nullopt;
        }
        return ffmpeg_location{"pipe:0", "pipe", "standard input"};
    }
    const char* protocols = network_protocols(target.scheme);
    // Both tests must pass: a build that declares only "https:" refuses http, although
    // network_protocols knows it.
    if (protocols == nullptr || !declared(target.scheme)) {
        brevane::set_refusal("the ffmpeg module opens no '" + target.scheme + ":' URIs");
        return std::nullopt;
    }
    // The query and fragment are cut off: "a.mp4?fps=30" becomes "a.mp4". With neither mark,
    // find_first_of gives npos and the whole text stays.
    const std::string url = target.text.substr(0, target.text.find_first_of("?#"));
    return ffmpeg_location{url, protocols, url};
}

int open_fenced_input(AVFormatContext** context, const ffmpeg_location& where) {
    *context = avformat_alloc_context();
    if (*context == nullptr || default_open() == nullptr) {
        avformat_free_context(*context);
        *context = nullptr;
        return AVERROR(ENOMEM);
    }
    (*context)->io_open = open_only_own_url;
    dictionary options;
    av_dict_set(&options.entries, "protocol_whitelist", where.protocols.c_str(), 0);
    // On failure avformat_open_input frees the context and sets the pointer to null, so the caller
    // has nothing to release.
    return avformat_open_input(context, where.url.c_str(), nullptr, &options.entries);
}

int open_fenced_output(AVIOContext** output, const ffmpeg_location& where) {
    dictionary options;
    av_dict_set(&options.entries, "protocol_whitelist", where.protocols.c_str(), 0);
    return avio_open2(output, where.url.c_str(), AVIO_FLAG_WRITE, nullptr, &options.entries);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
