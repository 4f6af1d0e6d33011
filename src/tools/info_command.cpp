// corvane info URI [--json]: what a media input holds, for people (aligned
// "key  value" lines) or for programs (one JSON object of fixed keys).
#include "command_line.hpp"
#include "commands.hpp"
#include "field_list.hpp"
#include "json_writer.hpp"
#include "report.hpp"
#include "standard_streams.hpp"
#include "stream_list.hpp"
#include "corvane/cv/corvane.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

namespace cv = vesk::corvane::cv;

// A fraction kept as its two whole numbers, so that 30000/1001 is shown exactly and not as 29.97.
// text() neither reduces nor divides, so a ratio the input leaves untouched reads "0/0".
struct ratio {
    int numerator = 0;
    int denominator = 0;
    std::string text() const { return std::to_string(numerator) + "/" + std::to_string(denominator); }
};

// What the input answers, taken once.
struct media_facts {
    // Module and MIME type may be empty: people then see "-", and the JSON writes them as optional
    // strings.
    std::string uri, module, mime_type;
    bool seekable = false;
    ratio fps;
    // The rate as the input itself gives it, not worked out here from the ratio above.
    double fps_value = 0;
    // Also stands in for the video stream's own count in streams_of() when the plug-in gives no
    // video.frames.
    int frames = 0;
    bool frames_known = true;  // else frames is what was read before the end (standard input)
    bool video = false, audio = false;
    // How many streams of each kind the input reports. The lines for people mention a count only
    // from two upwards; the JSON gives it whenever that kind is present.
    int video_streams = 0, audio_streams = 0;
    int width = 0, height = 0;
    ratio sar;
    // The input's own key and value list. Codec, container, rotation and the like are looked up in
    // it by key when printing, and the JSON also repeats it whole.
    cv::property_list properties;
    cv::media_tags tags;

    // Callers take an empty answer to mean that the value is not known.
    std::string property(const char* key) const { return cv::property_value(properties, key); }
    // A property as a whole number, or nothing unless the text is made of digits alone: "48000"
    // gives 48000, while "", "-1" and "48000 Hz" give nothing. Unknown thus stays distinct from a
    // real 0.
    std::optional<long long> integer_property(const char* key) const {
        const std::string text = property(key);
        // Eighteen digits at most: the largest such number, 999999999999999999, still fits a long
        // long, so strtoll below cannot overflow.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
            return std::nullopt;
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    double duration = 0;  // the input's own: the longest stream's end
    // A stream's own span: the plug-in's video.duration or audio.duration,
    // else for sound its samples over its rate.
    std::optional<double> stream_duration(const char* kind) const {
        const std::string key = std::string(kind) + ".duration";
        const std::string text = property(key.c_str());
        // A property that is there but does not parse is treated as missing, so sound still gets
        // its chance below.
        if (!text.empty()) {
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The number must take up the whole text, so "1.5 s" is turned down, and so are
            // negative values.
            if (end && *end == '\0' && seconds >= 0) return seconds;
        }
        if (std::string(kind) == "audio") {
            // 441000 samples at 44100 a second give 10 seconds. The test for a rate above 0 keeps
            // the division from meeting a zero.
            const auto samples = integer_property("audio.samples"), rate = integer_property("audio.sample_rate");
            if (samples && rate && *rate > 0) return static_cast<double>(*samples) / static_cast<double>(*rate);
        }
        // Pictures get no such estimate from frames and rate; without video.duration their span
        // stays unknown.
        return std::nullopt;
    }
};

// Asks the input everything in one place. The printers work from this copy alone, so both forms of
// output show the same answers and neither touches the input.
media_facts facts_of(cv::input_type& input) {
    media_facts facts;
    facts.uri = vesk::brevane::to_string(input.get_uri());
    facts.module = input.module_name();
    facts.mime_type = vesk::brevane::to_string(input.get_mime_type());
    facts.seekable = input.is_seekable();
    // Fills both halves of the ratio by reference, as get_sar() does further down.
    input.get_fps(facts.fps.numerator, facts.fps.denominator);
    facts.fps_value = input.fps();
    facts.frames = input.get_frames();
    facts.frames_known = input.frames_known();
    facts.video = input.has_video();
    facts.audio = input.has_audio();
    facts.video_streams = input.get_video_streams();
    facts.audio_streams = input.get_audio_streams();
    facts.width = input.get_width();
    facts.height = input.get_height();
    input.get_sar(facts.sar.numerator, facts.sar.denominator);
    facts.properties = input.properties();
    facts.tags = input.tags();
    facts.duration = input.get_duration();
    return facts;
}

// A number as text in the given printf format, which must hold exactly one conversion for a
// double. The default keeps six significant digits, so 30000/1001 reads "29.97". Text beyond 47
// characters is cut.
std::string decimal(double value, const char* format = "%.6g") {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "1.427982 s (0:00:01.428)"
std::string duration_text(double seconds) {
    // Rounded to whole milliseconds before it is split, so that a carry reaches every part:
    // 59.9996 s becomes 60000 ms and reads 0:01:00.000, not 0:00:59 with a thousand milliseconds.
    // Adding 0.5 rounds correctly for values from 0 up.
    const long long milliseconds = static_cast<long long>(seconds * 1000 + 0.5);
    char clock[48];
    // For 3725.5 s, 3725500 ms gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 500
    // ms: "1:02:05.500". Hours are not wrapped into days.
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld.%03lld", milliseconds / 3600000, milliseconds / 60000 % 60,
                  milliseconds / 1000 % 60, milliseconds % 1000);
    return decimal(seconds, "%.9g") + " s (" + clock + ")";
}

// Joins with ", " and leaves out empty parts together with their comma: "48000 Hz", "" and "flac"
// give "48000 Hz, flac". Callers can therefore pass an empty string for whatever is unknown.
std::string joined_parts(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Empty when the span is unknown, so that joined_parts() drops it.
std::string duration_note(const std::optional<double>& seconds) {
    return seconds ? decimal(*seconds, "%.6f") + " s" : "";
}

// One stream is the usual case and goes without mention; two read "2 streams".
std::string streams_note(int streams) { return streams > 1 ? std::to_string(streams) + " streams" : ""; }

// What a video or audio line says when the plug-in told nothing more.
std::string or_present(const std::string& text) { return text.empty() ? "yes" : text; }

// The streams the input lists; for one that lists none, the video and the
// audio it reads as the file's streams.
std::vector<stream_entry> streams_of(const media_facts& facts) {
    // A list from the plug-in wins whole. The entries below are made up only when it is empty, and
    // nothing is merged into a list that exists.
    std::vector<stream_entry> streams = listed_streams(facts.properties);
    if (!streams.empty()) return streams;
    if (facts.video) {
        stream_entry video;
        video.kind = "video";
        // Numbers count within a kind, from 0, so the sound below is number 0 as well.
        video.number = 0;
        video.codec = facts.property("video.codec");
        video.width = facts.width;
        video.height = facts.height;
        video.frames = facts.integer_property("video.frames");
        // Without a count of its own the stream takes the input's frame count.
        if (!video.frames) video.frames = facts.frames;
        video.duration = facts.stream_duration("video");
        // True by construction: the entry exists because the input says it has video.
        video.read = true;
        streams.push_back(video);
    }
    if (facts.audio) {
        stream_entry audio;
        // The place in the made-up list: 1 after a video entry, 0 for sound alone.
        audio.index = static_cast<int>(streams.size());
        audio.kind = "audio";
        audio.number = 0;
        audio.codec = facts.property("audio.codec");
        // These stay unset when the property is missing or is not a plain number.
        audio.sample_rate = facts.integer_property("audio.sample_rate");
        audio.channels = facts.integer_property("audio.channels");
        audio.samples = facts.integer_property("audio.samples");
        audio.duration = facts.stream_duration("audio");
        audio.read = true;
        streams.push_back(audio);
    }
    return streams;
}

// How the pictures are turned, when the video has a display matrix.
std::string orientation_text(const media_facts& facts) {
    // A note from the plug-in takes precedence: the pictures are then described as stored, and any
    // rotation is left unsaid.
    const std::string note = facts.property("video.orientation_note");
    if (!note.empty()) return "as stored: " + note;
    const std::string rotation = facts.property("video.rotation");
    // Empty means there is nothing to tell, and print_orientation_human() then prints no line.
    if (rotation.empty()) return "";
    // A rotation of "90" with flip and upright both "1" reads "90 degrees clockwise, mirrored,
    // given upright". Any value of the two flags other than "1", a missing one included, counts as
    // no.
    const std::string turn = rotation + (facts.property("video.flip") == "1" ? " degrees clockwise, mirrored" : " degrees clockwise");
    return turn + (facts.property("video.upright") == "1" ? ", given upright" : ", given as stored");
}

void print_orientation_human(const media_facts& facts) {
    const std::string text = orientation_text(facts);
    if (!text.empty()) print_field(stdout, "rotation", text);
}

// Tags and chapters, a line each, after the streams.
void print_tags_human(const media_facts& facts) {
    // One line for each tag, in the order of the list; the label tells whose tag it is. An empty
    // list prints nothing.
    const auto tag_lines = [](const char* label, const cv::property_list& tags) {
        for (const cv::property& tag : tags) print_field(stdout, label, tag.key + ": " + tag.value);
    };
    tag_lines("tag", facts.tags.container);
    tag_lines("video tag", facts.tags.video);
    tag_lines("audio tag", facts.tags.audio);
    for (const cv::chapter& each : facts.tags.chapters)
        print_field(stdout, "chapter", decimal(each.start, "%.6f") + " - " + decimal(each.end, "%.6f") + " s" +
                                           (each.title.empty() ? "" : "  " + each.title));
    // Said only when some were left out, so that a shortened list is not taken for the whole.
    if (facts.tags.dropped > 0)
        print_field(stdout, "tags dropped", std::to_string(facts.tags.dropped) + " (past the bounds on tags and chapters)");
}

// rotation (degrees clockwise, 0 without a display matrix), flip, upright.
void json_orientation(json_writer& json, const media_facts& facts) {
    // Writes three keys into an object the caller has already opened. Unlike the line for people
    // they are always there; a rotation that is missing or not plain digits becomes 0.
    const auto rotation = facts.integer_property("video.rotation");
    json.key("rotation").integer(rotation ? *rotation : 0);
    json.key("flip").boolean(facts.property("video.flip") == "1");
    json.key("upright").boolean(facts.property("video.upright") == "1");
}

// Writes one object as the value of a key the caller has just written. Without tags it is an empty
// object, not null.
void json_tags(json_writer& json, const cv::property_list& tags) {
    json.begin_object();
    // Always a string, even for a tag that looks like a number, so the type of a tag does not
    // change from file to file.
    for (const cv::property& tag : tags) json.key(tag.key).string(tag.value);
    json.end_object();
}

// Like json_tags(), the value for a key already written: an array in the list's order, empty when
// there are no chapters.
void json_chapters(json_writer& json, const std::vector<cv::chapter>& chapters) {
    json.begin_array();
    for (const cv::chapter& each : chapters) {
        json.begin_object();
        json.key("start").number(each.start);
        json.key("end").number(each.end);
        json.key("title").optional_string(each.title);
        json.end_object();
    }
    json.end_array();
}

// The lines come in a fixed order. "-", "none" or a phrase keeps a line in place when its value is
// unknown; only the container, the rotation and the tags are left out when there is nothing to
// say.
void print_human(const media_facts& facts) {
    print_field(stdout, "uri", facts.uri);
    print_field(stdout, "plugin", facts.module.empty() ? "-" : facts.module);
    if (!facts.property("container").empty()) print_field(stdout, "container", facts.property("container"));
    print_field(stdout, "mime-type", facts.mime_type.empty() ? "-" : facts.mime_type);
    // An input whose frame count is not known yet has no known length either, so one flag governs
    // both lines.
    print_field(stdout, "duration", facts.frames_known ? duration_text(facts.duration) : "not known before the end");
    // For example "250 at 25/1 = 25 fps".
    print_field(stdout, "frames", (facts.frames_known ? std::to_string(facts.frames) : "not known before the end")
                                      + " at " + facts.fps.text() + " = " + decimal(facts.fps_value) + " fps");
    print_field(stdout, "seekable", facts.seekable ? "yes" : "no");
    if (facts.video) {
        print_field(stdout, "video",
                    or_present(joined_parts({std::to_string(facts.width) + "x" + std::to_string(facts.height),
                                  "sar " + facts.sar.text(), facts.property("video.codec"),
                                  facts.property("video.pixel_format"),
                                  facts.property("video.read_as").empty() ? "" : "read as " + facts.property("video.read_as"),
                                  duration_note(facts.stream_duration("video")),
                                  streams_note(facts.video_streams)})));
    } else {
        print_field(stdout, "video", "none");
    }
    if (facts.audio) {
        // Taken as text and shown as the plug-in wrote it, without the digits check the JSON
        // applies. Each may be empty, and its unit is then left out with it.
        const std::string rate = facts.property("audio.sample_rate"), channels = facts.property("audio.channels");
        const std::string samples = facts.property("audio.samples");
        // When nothing at all is known of the sound the parts join to an empty text and the line
        // says "yes". The video line always has at least its size.
        print_field(stdout, "audio",
                    or_present(joined_parts({rate.empty() ? "" : rate + " Hz",
                                  channels.empty() ? "" : channels + (channels == "1" ? " channel" : " channels"),
                                  facts.property("audio.sample_format"), facts.property("audio.codec"),
                                  samples.empty() ? "" : samples + " samples", duration_note(facts.stream_duration("audio")),
                                  streams_note(facts.audio_streams)})));
    } else {
        print_field(stdout, "audio", "none");
    }
    print_stream_lines(stdout, streams_of(facts));
    print_orientation_human(facts);
    print_tags_human(facts);
}

// The fixed keys are always there (null when unknown); "properties" is the
// input's own list, whole, plug-in keys included.
void print_json(const media_facts& facts) {
    // Writes to standard output as it goes, so keys appear in the order of the calls below. Each
    // key() must be followed by exactly one value, and each begin by its end.
    json_writer json(stdout);
    json.begin_object();
    json.key("uri").string(facts.uri);
    json.key("plugin").optional_string(facts.module);
    json.key("mime_type").optional_string(facts.mime_type);
    json.key("container").optional_string(facts.property("container"));
    json.key("seekable").boolean(facts.seekable);
    json.key("fps").string(facts.fps.text());
    json.key("fps_value").number(facts.fps_value);
    json.key("frames");
    // Null rather than the count so far, which a program could mistake for the total.
    if (facts.frames_known) json.integer(facts.frames); else json.null();
    json.key("duration");
    if (facts.frames_known) json.number(facts.duration); else json.null();
    // Writes the value only; the caller must have written the key just before.
    const auto seconds_or_null = [&](const char* kind) {
        const auto seconds = facts.stream_duration(kind);
        if (seconds) json.number(*seconds); else json.null();
    };
    json.key("video");
    if (facts.video) {
        json.begin_object();
        json.key("streams").integer(facts.video_streams);
        json.key("width").integer(facts.width);
        json.key("height").integer(facts.height);
        json.key("sar").string(facts.sar.text());
        json.key("codec").optional_string(facts.property("video.codec"));
        json.key("pixel_format").optional_string(facts.property("video.pixel_format"));
        json.key("read_as").optional_string(facts.property("video.read_as"));
        json.key("duration");
        seconds_or_null("video");
        json_tags(json.key("tags"), facts.tags.video);
        json_orientation(json, facts);
        json.end_object();
    } else {
        // The key stays, with null in place of the object, so a reader can test it without
        // checking whether it exists.
        json.null();
    }
    json.key("audio");
    if (facts.audio) {
        json.begin_object();
        json.key("streams").integer(facts.audio_streams);
        // Null tells a value the plug-in did not give, or gave in another form, from a real 0.
        const auto integer_or_null = [&](const char* key) {
            const auto value = facts.integer_property(key);
            if (value) json.integer(*value); else json.null();
        };
        json.key("sample_rate");
        integer_or_null("audio.sample_rate");
        json.key("channels");
        integer_or_null("audio.channels");
        json.key("samples");
        integer_or_null("audio.samples");
        json.key("sample_format").optional_string(facts.property("audio.sample_format"));
        json.key("codec").optional_string(facts.property("audio.codec"));
        json.key("duration");
        seconds_or_null("audio");
        json_tags(json.key("tags"), facts.tags.audio);
        json.end_object();
    } else {
        json.null();
    }
    json.key("streams");
    // The same list the lines for people use, made-up entries included when the input lists none.
    write_stream_array(json, streams_of(facts));
    json_tags(json.key("tags"), facts.tags.container);
    json_chapters(json.key("chapters"), facts.tags.chapters);
    json.key("properties").begin_object();
    for (const cv::property& entry : facts.properties) json.key(entry.key).number_or_string(entry.value);
    json.end_object();
    json.end_object();
    json.finish();
}

}  // namespace

// Checks the command line first (exit 2), then opens the input (exit 1 on failure), gathers the
// facts and prints them. Nothing reaches standard output before the input has opened and answered,
// so a failed run leaves no half description there.
exit_status info_command(const words& arguments) {
    std::string error;
    const auto parsed = parse_arguments(arguments, {{"json", false}}, error);
    if (!parsed) return usage_error(error);
    if (parsed->positional.size() != 1) return usage_error("info needs one URI");
    const std::string uri = uri_of_argument(parsed->positional[0]);
    // Tested before opening, since reading from a terminal would just sit and wait for someone to
    // type.
    if (reads_a_terminal(uri)) return fail(standard_input_is_a_terminal);
    // Owned by this function and released when it returns, which is before main() shuts the module
    // registry down.
    const auto input = cv::open_input(uri);
    if (!input) return fail(cv::last_error());
    const media_facts facts = facts_of(*input);
    if (parsed->has("json"))
        print_json(facts);
    else
        print_human(facts);
    // Failed writes are not looked at here: main() flushes standard output at the end and turns an
    // error there into a failed run.
    return exit_ok;
}

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
