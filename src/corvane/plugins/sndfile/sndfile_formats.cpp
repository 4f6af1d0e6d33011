/*
 * Asks the linked libsndfile which formats it has, adds further extensions for them, and chooses
 * the format code to write a path in. A lookup takes the path's lower-cased extension and stops at
 * the first entry that carries it, so the order of the list decides. An entry with a subtype fixes
 * the encoding; subtype 0 leaves it to a list of preferences, each tried against sf_format_check.
 * Nothing is cached: a lookup with an extension builds the list anew. The functions at the end go
 * the other way, from a format code to names.
 */
#include "sndfile_formats.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The extension must be written in lower case without a dot, since it is compared as it stands
// with the lower-cased one of the path. Subtype 0 leaves the encoding open.
struct format_alias {
    const char* extension;
    int major;
    int subtype;
};

// Names the library does not list but files commonly carry.
constexpr format_alias aliases[] = {
    {"aif", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0},
    {"ogg", SF_FORMAT_OGG, 0},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"snd", SF_FORMAT_AU, 0},
    {"mp3", SF_FORMAT_MPEG, 0},
    {"mp2", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_II},
};

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char holds for bytes above 127 where
    // it is signed; hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "a/Song.FLAC" gives "flac". A dot in front of the last slash belongs to a directory, so
// "v1.2/song" gives nothing, and neither does "song." with its dot at the end.
std::string extension_of(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

// Asks the library about the combination without opening a file. A yes does not prove that this
// build can encode it, which is why sndfile_extensions.cpp writes a real file.
bool writable(int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return sf_format_check(&info) == SF_TRUE;
}

// The depth's PCM subtypes where the container has them, else Vorbis or MPEG
// layer III (the library lists layer I first but cannot write it); otherwise
// the first encoding the library lists that the container takes.
int choose_subtype(int major, int rate, int channels, int depth) {
    std::vector<int> preferred;
    // The first subtype the container takes wins. A float sound bound for FLAC is refused as float
    // and gets 24-bit PCM; a depth not named here is treated as 16-bit.
    switch (depth) {
        case SF_FORMAT_FLOAT: preferred = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16}; break;
        case SF_FORMAT_PCM_32: preferred = {SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16}; break;
        case SF_FORMAT_PCM_24: preferred = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_PCM_16}; break;
        default: preferred = {SF_FORMAT_PCM_16}; break;
    }
    // These come after the PCM subtypes so that a lossy encoding is taken only when the container
    // refused all of those.
    preferred.push_back(SF_FORMAT_VORBIS);
    preferred.push_back(SF_FORMAT_MPEG_LAYER_III);
    for (const int subtype : preferred)
        if (writable(major | subtype, rate, channels)) return subtype;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO subtype{};
        // The field is used both ways: the index goes in, the format code comes out.
        subtype.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype) != 0) continue;
        if (writable(major | subtype.format, rate, channels)) return subtype.format & SF_FORMAT_SUBMASK;
    }
    // No subtype has the code 0, so it can stand for "none fits".
    return 0;
}

}  // namespace

// The library's own entries go in before the aliases, so they win where both name one extension.
// Duplicates stay in the list; a caller that wants each extension once has to filter them, as
// sndfile_extensions.cpp does.
std::vector<sndfile_format> sndfile_formats() {
    std::vector<sndfile_format> formats;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO major{};
        major.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major) != 0 || major.extension == nullptr) continue;
        if ((major.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) continue;
        formats.push_back({lower(major.extension), major.format & SF_FORMAT_TYPEMASK, 0});
    }
    for (const format_alias& alias : aliases) {
        // An alias needs its container in this build: without MPEG there is no "mp3" entry. Only
        // the container is compared, not the alias's subtype.
        const bool known = std::any_of(formats.begin(), formats.end(),
                                       [&](const sndfile_format& format) { return format.major == alias.major; });
        if (known) formats.push_back({alias.extension, alias.major, alias.subtype});
    }
    return formats;
}

namespace {

// The first entry for path's extension.
bool find_format(const std::string& path, sndfile_format& found) {
    const std::string extension = extension_of(path);
    if (extension.empty()) return false;
    for (const sndfile_format& format : sndfile_formats()) {
        if (format.extension != extension) continue;
        // A copy, because the list lives only as long as the loop.
        found = format;
        return true;
    }
    return false;
}

}  // namespace

// True means the extension is known, not that such a file can be written; for that, ask
// sndfile_write_format.
bool sndfile_names_format(const std::string& path) {
    sndfile_format format;
    return find_format(path, format);
}

int sndfile_write_format(const std::string& path, int rate, int channels, int depth, bool exact) {
    sndfile_format format;
    if (!find_format(path, format)) return 0;
    // An entry that fixes its own encoding, such as "opus", never meets an exact request, whatever
    // the depth.
    if (exact) return format.subtype == 0 && writable(format.major | depth, rate, channels) ? format.major | depth : 0;
    // Here the extension has settled the encoding, so depth plays no part and there is no second
    // choice: a refusal of the rate or channels gives 0.
    if (format.subtype != 0)
        return writable(format.major | format.subtype, rate, channels) ? format.major | format.subtype : 0;
    const int subtype = choose_subtype(format.major, rate, channels, depth);
    return subtype != 0 ? format.major | subtype : 0;
}

// The result points to a string literal, so it stays valid and must not be freed. RF64 and W64 get
// "" although sndfile_container_name has names for them.
const wchar_t* sndfile_mime_type(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return L"audio/wav";
        case SF_FORMAT_FLAC: return L"audio/flac";
        case SF_FORMAT_OGG: return L"audio/ogg";
        case SF_FORMAT_AIFF: return L"audio/aiff";
        case SF_FORMAT_AU: return L"audio/basic";
        case SF_FORMAT_CAF: return L"audio/x-caf";
        case SF_FORMAT_MPEG: return L"audio/mpeg";
        default: return L"";
    }
}

// MPEG is "mp3" whatever its layer; sndfile_codec_name tells the layers apart.
std::string sndfile_container_name(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "wav";
        case SF_FORMAT_AIFF: return "aiff";
        case SF_FORMAT_AU: return "au";
        case SF_FORMAT_W64: return "w64";
        case SF_FORMAT_RF64: return "rf64";
        case SF_FORMAT_FLAC: return "flac";
        case SF_FORMAT_CAF: return "caf";
        case SF_FORMAT_OGG: return "ogg";
        case SF_FORMAT_MPEG: return "mp3";
        default: break;
    }
    // The rest under the extension the library gives them.
    SF_FORMAT_INFO major{};
    // Unlike the listing commands above, this one looks the format up by its code, not by an
    // index.
    major.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.extension != nullptr)
        return lower(major.extension);
    return {};
}

std::string sndfile_codec_name(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            // FLAC files carry PCM subtypes for their bit depth, so only the container shows that
            // the samples are compressed.
            return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "flac" : "pcm";
        case SF_FORMAT_ULAW: return "ulaw";
        case SF_FORMAT_ALAW: return "alaw";
        case SF_FORMAT_IMA_ADPCM: return "ima_adpcm";
        case SF_FORMAT_MS_ADPCM: return "ms_adpcm";
        case SF_FORMAT_GSM610: return "gsm610";
        case SF_FORMAT_VOX_ADPCM: return "vox_adpcm";
        case SF_FORMAT_G721_32: return "g721";
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40: return "g723";
        case SF_FORMAT_VORBIS: return "vorbis";
        case SF_FORMAT_OPUS: return "opus";
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32: return "alac";
        case SF_FORMAT_MPEG_LAYER_I: return "mp1";
        case SF_FORMAT_MPEG_LAYER_II: return "mp2";
        case SF_FORMAT_MPEG_LAYER_III: return "mp3";
        default: return {};
    }
}

// Codecs without a stored sample layout, such as Vorbis or u-law, give "", and
// sndfile_input::properties then leaves the entry out.
std::string sndfile_sample_format(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: return "s8";
        case SF_FORMAT_PCM_U8: return "u8";
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ALAC_16: return "s16";
        case SF_FORMAT_ALAC_20: return "s20";
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_ALAC_24: return "s24";
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32: return "s32";
        case SF_FORMAT_FLOAT: return "f32";
        case SF_FORMAT_DOUBLE: return "f64";
        default: return {};
    }
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
