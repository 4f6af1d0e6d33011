/*
 * Resolves a user's stream option to a stream index, tallies packets per stream, and lists every
 * stream's properties as key and value text. The option text goes through parse_stream_choice into
 * a stream_choice, which choose_stream matches against the opened context. Packets handed to
 * stream_tallies::count build up figures that stream_properties later reports for streams that
 * were not read themselves. All of these tell streams apart with is_stream_of, so a cover picture
 * is not taken for video in any of them.
 */
#include "ffmpeg_streams.hpp"

#include "brevane/parameters.hpp"
#include "brevane/refusal.hpp"
#include "ffmpeg_sample_count.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Any type but video and sound reads as "subtitle". choose_stream also uses the word as the
// option's name in its refusals.
const char* kind_name(AVMediaType type) {
    return type == AVMEDIA_TYPE_VIDEO ? "video" : type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle";
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A missing tag and an empty one both give "". With flags 0, av_dict_get matches the whole key
// without regard to case.
std::string tag_of(const AVStream& stream, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(stream.metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// What a stream is: video, audio, subtitle, data, attachment, or
// attached_picture for a cover picture.
std::string stream_kind(const AVStream& stream) {
    switch (stream.codecpar->codec_type) {
    // A cover picture has the video codec type too; only its disposition tells it apart.
    case AVMEDIA_TYPE_VIDEO: return is_stream_of(stream, AVMEDIA_TYPE_VIDEO) ? "video" : "attached_picture";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "attachment";
    default: return "data";
    }
}

std::string seconds_text(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

}  // namespace

// A sample format as our properties name it: what one sample is, planar or not.
std::string sample_format_of(const AVCodecParameters& parameters) {
    // Planar formats are mapped to their packed twin first, so flt and fltp both give "f32". A
    // format that is unknown or unset ends in the default and gives "".
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(parameters.format))) {
    case AV_SAMPLE_FMT_U8: return "u8";
    case AV_SAMPLE_FMT_S16: return "s16";
    // FFmpeg has no 24-bit sample format: such sound comes in 32-bit samples, and only
    // bits_per_raw_sample shows the difference.
    case AV_SAMPLE_FMT_S32: return parameters.bits_per_raw_sample == 24 ? "s24" : "s32";
    case AV_SAMPLE_FMT_FLT: return "f32";
    case AV_SAMPLE_FMT_DBL: return "f64";
    case AV_SAMPLE_FMT_S64: return "s64";
    default: return "";
    }
}

// choice is reset before anything is parsed, so a refusal does not leave the caller's earlier
// choice in place.
bool parse_stream_choice(const std::string& name, const std::string& text, stream_choice& choice) {
    choice = stream_choice();
    if (text == "none") {
        choice.how = stream_choice::way::none;
        return true;
    }
    const std::string prefix = "lang:";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        choice.language = text.substr(prefix.size());
        // Letters and hyphens up to 16 characters pass, so "pt-BR" is taken, while a bare "lang:"
        // and "en_US" are refused. Whether a stream has the language is only found out in
        // choose_stream.
        const bool letters = !choice.language.empty() && choice.language.size() <= 16 &&
                             std::all_of(choice.language.begin(), choice.language.end(),
                                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '-'; });
        if (!letters) return brevane::refuse(name + "=" + text + ": lang: takes a language code such as fra or eng");
        choice.how = stream_choice::way::language;
        return true;
    }
    // The upper bound is INT_MAX so that the number fits the int it is cast to below.
    const auto number = brevane::parse_integer(text, 0, INT_MAX);
    if (!number)
        return brevane::refuse(name + "=" + text + " is none of a stream number from 0, lang:CODE or none");
    choice.how = stream_choice::way::number;
    choice.number = static_cast<int>(*number);
    return true;
}

bool is_stream_of(const AVStream& stream, AVMediaType type) {
    if (stream.codecpar->codec_type != type) return false;
    return type != AVMEDIA_TYPE_VIDEO || !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int count_streams(const AVFormatContext& context, AVMediaType type) {
    int count = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i)
        if (is_stream_of(*context.streams[i], type)) ++count;
    return count;
}

// True does not mean a stream was found: chosen stays -1 for none, and for best when the file has
// no stream of the type. Only a number or language that matches nothing is refused.
bool choose_stream(AVFormatContext& context, AVMediaType type, const stream_choice& choice, int& chosen) {
    chosen = -1;
    const std::string kind = kind_name(type);
    switch (choice.how) {
    case stream_choice::way::none: return true;
    case stream_choice::way::best: {
        // FFmpeg's pick can be a cover picture, since that counts as video there. The loop below
        // then takes the first real stream of the type instead.
        const int best = av_find_best_stream(&context, type, -1, -1, nullptr, 0);
        if (best >= 0 && is_stream_of(*context.streams[best], type)) {
            chosen = best;
            return true;
        }
        for (unsigned i = 0; i < context.nb_streams && chosen < 0; ++i)
            if (is_stream_of(*context.streams[i], type)) chosen = static_cast<int>(i);
        return true;
    }
    case stream_choice::way::number: {
        int seen = 0;
        for (unsigned i = 0; i < context.nb_streams; ++i) {
            if (!is_stream_of(*context.streams[i], type)) continue;
            // The number counts streams of this type only, not indices in the file: with video,
            // sound, sound, audio=1 gives index 2. When nothing matches, seen has become the
            // number of such streams, which the refusal reports.
            if (seen++ == choice.number) {
                chosen = static_cast<int>(i);
                return true;
            }
        }
        return brevane::refuse(kind + "=" + std::to_string(choice.number) + ": the file has " +
                               (seen == 0   ? "no " + kind + " stream"
                                : seen == 1 ? "one " + kind + " stream, 0"
                                            : std::to_string(seen) + " " + kind + " streams, 0 to " +
                                                  std::to_string(seen - 1)));
    }
    case stream_choice::way::language: {
        std::string tags;
        for (unsigned i = 0; i < context.nb_streams; ++i) {
            if (!is_stream_of(*context.streams[i], type)) continue;
            const std::string language = tag_of(*context.streams[i], "language");
            // The codes are compared as text apart from case, so "ENG" finds "eng" but "fre" does
            // not find "fra". The first match wins.
            if (lower(language) == lower(choice.language)) {
                chosen = static_cast<int>(i);
                return true;
            }
            if (!language.empty() && tags.find(language) == std::string::npos)
                tags += (tags.empty() ? "" : ", ") + language;
        }
        return brevane::refuse(kind + "=lang:" + choice.language + ": no " + kind + " stream has that language (" +
                               (tags.empty() ? "none has a language tag" : "the file has " + tags) + ")");
    }
    }
    return true;
}

// Both vectors are indexed by the stream's index in the file. Streams other than sound and real
// video are not marked scanned, so count passes over them.
stream_tallies::stream_tallies(const AVFormatContext& context)
    : context_(context), tallies_(context.nb_streams), counters_(context.nb_streams) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        const bool audio = is_stream_of(stream, AVMEDIA_TYPE_AUDIO);
        if (!audio && !is_stream_of(stream, AVMEDIA_TYPE_VIDEO)) continue;
        counted_.push_back(static_cast<int>(i));
        tallies_[i].scanned = true;
        // Without a sample rate no counter is made; the stream's packets and times are still
        // tallied, but no samples.
        if (audio && stream.codecpar->sample_rate > 0)
            counters_[i].reset(new sample_counter(*stream.codecpar, stream.time_base));
    }
}

// Defined here, where sample_counter is a complete type, as deleting the counters requires.
stream_tallies::~stream_tallies() = default;

void stream_tallies::count(const AVPacket& packet) {
    if (packet.stream_index < 0 || static_cast<unsigned>(packet.stream_index) >= context_.nb_streams) return;
    const auto index = static_cast<std::size_t>(packet.stream_index);
    tally& counted = tallies_[index];
    // Packets flagged for discard are decoded but not output, so they add neither to the count nor
    // to the times.
    if (!counted.scanned || (packet.flags & AV_PKT_FLAG_DISCARD)) return;
    ++counted.packets;
    if (counters_[index]) {
        std::int64_t samples = counters_[index]->count(packet);
        size_t size = 0;
        const std::uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        // The side data starts with two little-endian 32-bit numbers, the samples to drop at the
        // start and at the end. A packet of 1024 samples with 1000 and 0 there adds 24. The sum is
        // made in 64 bits so it cannot wrap, and the cap keeps a packet from adding less than
        // zero.
        if (skip && size >= 8) samples -= std::min<std::int64_t>(samples, std::int64_t{AV_RL32(skip)} + AV_RL32(skip + 4));
        counted.samples += samples;
    }
    // Packets come in decoding order, so times can go back; hence the lowest start and highest end
    // are kept. Times 0, 3, 1, 2 of duration 1 give 0 to 4. A packet without a time has already
    // been counted above.
    const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (time == AV_NOPTS_VALUE) return;
    if (counted.first == AV_NOPTS_VALUE || time < counted.first) counted.first = time;
    const std::int64_t end = time + std::max<std::int64_t>(packet.duration, 0);
    if (counted.end == AV_NOPTS_VALUE || end > counted.end) counted.end = end;
}

// Figures for each stream come from the first source that has it: the stream as read, then the
// tallies, then what the container states. tallies may be null.
property_list stream_properties(const AVFormatContext& context, const stream_tallies* tallies,
                                const read_stream& video, const read_stream& audio) {
    property_list list{{"streams", std::to_string(context.nb_streams)}};
    int videos = 0, audios = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        const std::string at = "stream." + std::to_string(i) + ".";
        const auto add = [&](const char* key, const std::string& value) { list.push_back({at + key, value}); };
        const std::string kind = stream_kind(stream);
        add("kind", kind);
        const bool is_video = kind == "video", is_audio = kind == "audio";
        // Counted the same way as choose_stream counts, so this number can be given back as the
        // option's value.
        if (is_video) add("number", std::to_string(videos++));
        if (is_audio) add("number", std::to_string(audios++));
        add("codec", avcodec_get_name(parameters.codec_id));
        const std::string language = tag_of(stream, "language"), title = tag_of(stream, "title");
        if (!language.empty()) add("language", language);
        if (!title.empty()) add("title", title);
        add("default", stream.disposition & AV_DISPOSITION_DEFAULT ? "1" : "0");
        add("forced", stream.disposition & AV_DISPOSITION_FORCED ? "1" : "0");
        if (is_video && parameters.width > 0) {
            add("width", std::to_string(parameters.width));
            add("height", std::to_string(parameters.height));
        }
        if (is_audio && parameters.sample_rate > 0) {
            add("sample_rate", std::to_string(parameters.sample_rate));
            add("channels", std::to_string(parameters.ch_layout.nb_channels));
        }
        // An index of -1, as choose_stream leaves for no stream, matches nothing here.
        const read_stream* read = static_cast<int>(i) == video.stream   ? &video
                                  : static_cast<int>(i) == audio.stream ? &audio
                                                                        : nullptr;
        const char* count_key = is_audio ? "samples" : "frames";
        if (read) {
            // A negative count means the length is not known; count and duration are then both
            // left out, without turning to the tallies.
            if (read->count >= 0) {
                add(count_key, std::to_string(read->count));
                add("duration", seconds_text(read->duration));
            }
            add("read", "1");
            continue;
        }
        const stream_tallies::tally* counted = tallies ? &tallies->of(static_cast<int>(i)) : nullptr;
        if (counted && counted->scanned) {
            add(count_key, std::to_string(is_audio ? counted->samples : counted->packets));
            // Sound lasts as long as its samples, whatever its timestamps say: 96000 samples at
            // 48000 Hz give "2.000000". Other streams use the span of their times, where end is
            // set whenever first is.
            if (is_audio && parameters.sample_rate > 0)
                add("duration", seconds_text(static_cast<double>(counted->samples) / parameters.sample_rate));
            else if (counted->first != AV_NOPTS_VALUE)
                add("duration", seconds_text(static_cast<double>(counted->end - counted->first) * av_q2d(stream.time_base)));
            continue;
        }
        // Only for video, because for sound nb_frames does not count samples. Zero means the
        // container does not say.
        if (is_video && stream.nb_frames > 0) add(count_key, std::to_string(stream.nb_frames));
        if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE)
            add("duration", seconds_text(static_cast<double>(stream.duration) * av_q2d(stream.time_base)));
    }
    return list;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
