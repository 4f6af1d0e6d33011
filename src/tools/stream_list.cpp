/*
 * Gathers the flat properties named "stream.N.key" into one entry per stream, then writes the
 * entries as text fields or as a JSON array. listed_streams does all the parsing. A number that is
 * absent or malformed becomes an empty optional, which the text form leaves out and the JSON form
 * writes as null.
 */
#include "stream_list.hpp"

#include "field_list.hpp"

#include <cstdio>
#include <cstdlib>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

// Accepts digits only, so a sign, blank or decimal point gives no value. Eighteen digits always
// fit a long long, so strtoll cannot overflow.
std::optional<long long> whole(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::optional<double> seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "1.5s" is refused for what follows it. Written as a
    // negation, the test refuses NaN along with negative values.
    if (!end || *end != '\0' || !(value >= 0)) return std::nullopt;
    return value;
}

// 1 gives "1 channel", 0 and 2 give "0 channels" and "2 channels". A missing count gives an empty
// text, which add_part then skips.
std::string count_text(const std::optional<long long>& count, const char* one, const char* many) {
    return count ? std::to_string(*count) + " " + (*count == 1 ? one : many) : "";
}

void add_part(std::string& text, const std::string& part) {
    if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
}

}  // namespace

std::vector<stream_entry> listed_streams(const cv::property_list& properties) {
    std::vector<stream_entry> streams;
    // A missing or malformed count gives an empty list, the same as no streams.
    const auto count = whole(cv::property_value(properties, "streams"));
    // A file holds at most a few thousand streams; a larger figure is not a list to walk.
    if (!count || *count > 100000) return streams;
    for (long long i = 0; i < *count; ++i) {
        const std::string at = "stream." + std::to_string(i) + ".";
        const auto value = [&](const char* key) { return cv::property_value(properties, at + key); };
        stream_entry entry;
        // The index from the property name is kept, so it can differ from the position in the
        // vector once a stream has been skipped.
        entry.index = static_cast<int>(i);
        entry.kind = value("kind");
        // The kind decides whether a stream is listed at all; every other property may be missing.
        if (entry.kind.empty()) continue;
        entry.number = whole(value("number"));
        entry.codec = value("codec");
        entry.language = value("language");
        entry.title = value("title");
        // Only the exact text "1" sets a flag; a missing property or any other text leaves it
        // false.
        entry.is_default = value("default") == "1";
        entry.forced = value("forced") == "1";
        entry.read = value("read") == "1";
        entry.width = whole(value("width"));
        entry.height = whole(value("height"));
        entry.sample_rate = whole(value("sample_rate"));
        entry.channels = whole(value("channels"));
        entry.frames = whole(value("frames"));
        entry.samples = whole(value("samples"));
        entry.duration = seconds(value("duration"));
        streams.push_back(entry);
    }
    return streams;
}

// "stream-3      audio 1: aac, fra "Version française", 48000 Hz, 1 channel, 39936 samples, 0.832000 s, forced, read"
void print_stream_lines(std::FILE* out, const std::vector<stream_entry>& streams) {
    if (streams.empty()) return;
    // Counts the entries actually listed, which can be fewer than the "streams" property states.
    print_field(out, "streams", std::to_string(streams.size()));
    for (const stream_entry& stream : streams) {
        std::string text;
        add_part(text, stream.codec);
        std::string tags = stream.language;
        // Language and title form one part, as in fra "Version"; a title without a language stands
        // alone in its quotes.
        if (!stream.title.empty()) tags += (tags.empty() ? "\"" : " \"") + stream.title + "\"";
        add_part(text, tags);
        // The picture size appears only when both sides are known.
        if (stream.width && stream.height) add_part(text, std::to_string(*stream.width) + "x" + std::to_string(*stream.height));
        if (stream.sample_rate) add_part(text, std::to_string(*stream.sample_rate) + " Hz");
        add_part(text, count_text(stream.channels, "channel", "channels"));
        add_part(text, count_text(stream.frames, "frame", "frames"));
        add_part(text, count_text(stream.samples, "sample", "samples"));
        if (stream.duration) {
            char duration[40];
            std::snprintf(duration, sizeof duration, "%.6f s", *stream.duration);
            add_part(text, duration);
        }
        if (stream.is_default) add_part(text, "default");
        if (stream.forced) add_part(text, "forced");
        if (stream.read) add_part(text, "read");
        // The number follows the kind when there is one, as in "audio 1"; the colon is added below
        // only if any details were gathered.
        const std::string kind = stream.kind + (stream.number ? " " + std::to_string(*stream.number) : "");
        const std::string key = "stream-" + std::to_string(stream.index);
        print_field(out, key.c_str(), kind + (text.empty() ? "" : ": " + text));
    }
}

// Writes just the array, so a caller inside an object has to write its key first. Each stream gets
// the same keys, whether or not their values are known.
void write_stream_array(json_writer& json, const std::vector<stream_entry>& streams) {
    // Supplies only the value, so each call has to come straight after its key.
    const auto integer_or_null = [&](const std::optional<long long>& value) {
        if (value) json.integer(*value); else json.null();
    };
    json.begin_array();
    for (const stream_entry& stream : streams) {
        json.begin_object();
        json.key("index").integer(stream.index);
        json.key("kind").string(stream.kind);
        json.key("number");
        integer_or_null(stream.number);
        json.key("codec").optional_string(stream.codec);
        json.key("language").optional_string(stream.language);
        json.key("title").optional_string(stream.title);
        json.key("default").boolean(stream.is_default);
        json.key("forced").boolean(stream.forced);
        json.key("read").boolean(stream.read);
        json.key("width");
        integer_or_null(stream.width);
        json.key("height");
        integer_or_null(stream.height);
        json.key("sample_rate");
        integer_or_null(stream.sample_rate);
        json.key("channels");
        integer_or_null(stream.channels);
        json.key("frames");
        integer_or_null(stream.frames);
        json.key("samples");
        integer_or_null(stream.samples);
        json.key("duration");
        if (stream.duration) json.number(*stream.duration); else json.null();
        json.end_object();
    }
    json.end_array();
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
