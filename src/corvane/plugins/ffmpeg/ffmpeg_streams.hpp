#pragma once
// The streams of a file: which video and audio stream the input reads, as the
// query asks (?video=N, ?audio=N: the N-th stream of its kind from 0;
// ?audio=lang:fra: the first of that language tag; none: no stream of the
// kind), and what every stream is, listed as properties (stream.N.*,
// corvane/cv/properties.hpp). Video streams are picture streams: a cover
// picture attached to a sound file is listed but not counted among them.
extern "C" {
#include <libavformat/avformat.h>
}
#include "corvane/cv/properties.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class sample_counter;

struct stream_choice {
    enum class way { best, number, language, none };
    way how = way::best;
    int number = 0;
    std::string language;
};

// What ?video= or ?audio= (name) says, text being its value; false with the
// reason recorded for anything but a whole number, lang:CODE or none.
bool parse_stream_choice(const std::string& name, const std::string& text, stream_choice& choice);

// A stream's sample format as our properties name it (audio.sample_format):
// what one sample is, planar or not; "" for none of ours.
std::string sample_format_of(const AVCodecParameters& parameters);

// Whether the stream is one of the kind's streams (a picture stream for video).
bool is_stream_of(const AVStream& stream, AVMediaType type);
int count_streams(const AVFormatContext& context, AVMediaType type);

// The file's index of the stream chosen, -1 for none (asked for, or the file
// has none of the kind while best was asked); false with the reason recorded
// when the choice names a stream the file does not have.
bool choose_stream(AVFormatContext& context, AVMediaType type, const stream_choice& choice, int& chosen);

// What one pass over the packets counts of the streams that have no table of
// their own: packets (frames of a video stream), sample frames of an audio
// stream less those its packets skip, and the span of presentation times.
class stream_tallies {
public:
    explicit stream_tallies(const AVFormatContext& context);
    ~stream_tallies();
    stream_tallies(const stream_tallies&) = delete;
    stream_tallies& operator=(const stream_tallies&) = delete;

    // The video and audio streams, which a scan must not discard.
    const std::vector<int>& counted() const { return counted_; }
    void count(const AVPacket& packet);

    struct tally {
        bool scanned = false;
        std::int64_t packets = 0;
        std::int64_t samples = 0;
        std::int64_t first = AV_NOPTS_VALUE;  // earliest presentation time, in the stream's time base
        std::int64_t end = AV_NOPTS_VALUE;    // latest presentation time plus its packet's duration
    };
    const tally& of(int stream) const { return tallies_[static_cast<std::size_t>(stream)]; }

private:
    const AVFormatContext& context_;
    std::vector<int> counted_;
    std::vector<tally> tallies_;
    std::vector<std::unique_ptr<sample_counter>> counters_;
};

// The exact figures of a stream the input reads, from its track.
struct read_stream {
    int stream = -1;
    std::int64_t count = 0;  // frames of video, sample frames of audio; -1 when not known yet (a pipe)
    double duration = 0;
};

// "streams" and stream.N.kind, .number (among its kind), .codec, .language,
// .title, .default, .forced, .width and .height or .sample_rate and
// .channels, .frames or .samples, .duration, and .read for the two streams
// read. Streams not read are measured by the tallies when given (else by what
// the container declares, when it does).
property_list stream_properties(const AVFormatContext& context, const stream_tallies* tallies,
                                const read_stream& video, const read_stream& audio);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
