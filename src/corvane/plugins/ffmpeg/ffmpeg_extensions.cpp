// Prints the manifest's extension lists (".mp4 .mkv ...") for the FFmpeg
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

// Names too general to mean one kind of media ("renamed.dat" may be anything).
bool too_general(const std::string& extension) {
    static const std::set<std::string> general = {"bin", "cgi", "dat", "raw", "sub", "txt", "xml", "v", "y"};
    return general.count(extension) != 0;
}

void add(std::set<std::string>& extensions, const char* name, const char* list) {
    if (!list || claims_text(name)) return;
    std::istringstream words(list);
    for (std::string word; std::getline(words, word, ',');)
        if (!word.empty() && !too_general(word) &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
            extensions.insert(word);
}

}  // namespace

// Three lines: the extensions both read and written, those only read, and
// those only written.
int main() {
    std::set<std::string> reads, writes;
    void* state = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&state)) add(reads, format->name, format->extensions);
    state = nullptr;
    while (const AVOutputFormat* format = av_muxer_iterate(&state)) {
        add(writes, format->name, format->extensions);
        // Demuxers that find their files by content list no extensions
        // (MPEG-TS, WAV, MPEG-PS): the muxer of the same format names them.
        if (av_find_input_format(format->name)) add(reads, format->name, format->extensions);
    }
    for (const std::string& extension : reads)
        if (writes.count(extension)) std::printf(".%s ", extension.c_str());
    std::printf("\n");
    for (const std::string& extension : reads)
        if (!writes.count(extension)) std::printf(".%s ", extension.c_str());
    std::printf("\n");
    for (const std::string& extension : writes)
        if (!reads.count(extension)) std::printf(".%s ", extension.c_str());
    std::printf("\n");
    return 0;
}
