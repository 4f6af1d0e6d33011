#pragma once
// The streams an input lists in its properties (stream.N.*), read or not,
// as info prints them: a line each for people, an array for programs.
#include "json_writer.hpp"
#include "corvane/cv/properties.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace tool {

struct stream_entry {
    int index = 0;         // in the file
    std::string kind;      // video, audio, subtitle, data, attachment, attached_picture
    std::optional<long long> number;  // among the streams of its kind, for video and audio
    std::string codec, language, title;
    bool is_default = false, forced = false, read = false;
    std::optional<long long> width, height, sample_rate, channels;
    std::optional<long long> frames, samples;
    std::optional<double> duration;
};

// The streams the properties list, in the file's order; empty when they list none.
std::vector<stream_entry> listed_streams(const cv::property_list& properties);

// "streams  N" and a "stream-K" line for each.
void print_stream_lines(std::FILE* out, const std::vector<stream_entry>& streams);
// An array of objects of fixed keys (null where unknown).
void write_stream_array(json_writer& json, const std::vector<stream_entry>& streams);

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
