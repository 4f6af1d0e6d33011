// Prints the manifest's accepts list (".mp4 .mkv ...") for the FFmpeg
// libraries this module is built against: the extensions libavformat's
// demuxers and muxers name. Run once when the build is configured.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Demuxers that claim text and playlist names: a .txt or .m3u is not a movie.
bool claims_text(const char* name) {
    const std::string format = name;
    return format == "tty" || format == "hls" || format == "srt" || format == "ass" || format == "webvtt" ||
           format.find("sub") != std::string::npos || format == "concat" || format == "ffmetadata" ||
           format == "lrc" || format == "jacosub" || format == "mpl2" || format == "pjs" || format == "realtext" ||
           format == "sami" || format == "stl" || format == "vplayer" || format == "aqtitle" || format == "scc" ||
           format == "ttml" || format == "mcc" || format == "sup";
}

void add(std::set<std::string>& extensions, const char* name, const char* list) {
    if (!list || claims_text(name)) return;
    std::istringstream words(list);
    for (std::string word; std::getline(words, word, ',');)
        if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
            extensions.insert(word);
}

}  // namespace

int main() {
    std::set<std::string> extensions;
    void* state = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&state)) add(extensions, format->name, format->extensions);
    state = nullptr;
    while (const AVOutputFormat* format = av_muxer_iterate(&state)) add(extensions, format->name, format->extensions);
    for (const std::string& extension : extensions) std::printf(".%s ", extension.c_str());
    std::printf("\n");
    return 0;
}
