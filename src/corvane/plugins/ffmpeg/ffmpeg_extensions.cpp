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

// The demuxer that reads what a muxer of another name writes, so that every
// file the module writes is one it reads back: Ogg in its flavours, MPEG
// elementary and program streams, ADTS and LATM AAC.
const char* demuxer_reading(const std::string& muxer) {
    if (muxer == "ogv" || muxer == "oga" || muxer == "opus" || muxer == "spx") return "ogg";
    if (muxer == "mpeg1video" || muxer == "mpeg2video") return "mpegvideo";
    if (muxer == "vob" || muxer == "dvd" || muxer == "svcd" || muxer == "vcd") return "mpeg";
    if (muxer == "adts") return "aac";
    if (muxer == "latm") return "loas";
    return muxer.c_str();
}

}  // namespace

// Three lines: the extensions both read and written, those only read, and
// those only written (none: see below).
int main() {
    std::set<std::string> reads, writes;
    void* state = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&state)) add(reads, format->name, format->extensions);
    state = nullptr;
    while (const AVOutputFormat* format = av_muxer_iterate(&state)) {
        // Muxers that write files of their own (image sequences, DASH,
        // chunks) cannot write into the one file the store names.
        if (!(format->flags & AVFMT_NOFILE) && std::string(format->name) != "rawvideo")
            add(writes, format->name, format->extensions);
        // Demuxers that find their files by content list no extensions
        // (MPEG-TS, WAV, MPEG-PS, Ogg): the muxer of the format names them.
        const std::string muxer = format->name;
        if (av_find_input_format(demuxer_reading(muxer))) add(reads, format->name, format->extensions);
    }
    for (const std::string& extension : reads)
        if (writes.count(extension)) std::printf(".%s ", extension.c_str());
    std::printf("\n");
    for (const std::string& extension : reads)
        if (!writes.count(extension)) std::printf(".%s ", extension.c_str());
    std::printf("\n");
    // Nothing is written that the module would not read back: a muxer no
    // demuxer here reads (C64 video, raw frames of no stated size) is left out.
    std::printf("\n");
    return 0;
}
