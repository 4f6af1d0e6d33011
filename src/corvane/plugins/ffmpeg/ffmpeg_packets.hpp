#pragma once
// One stream of a media file read packet by packet through a demuxer of its
// own, with a table of the stream's packets in decode order made by one pass
// over the file when it is opened (packets are read, nothing is decoded).
//
// The table is what makes seeking exact: after a seek the demuxer lands
// wherever its index or its search takes it, and each packet read is named
// by its byte position (or timestamps) in the table, so the reader knows
// exactly which packet comes next and can step forward to the one it wants.
extern "C" {
#include <libavformat/avformat.h>
}
#include "ffmpeg_handles.hpp"
#include "ffmpeg_packet_table.hpp"
#include "ffmpeg_protocols.hpp"
#include "ffmpeg_streams.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {


// Opens the location for demuxing (fenced, ffmpeg_protocols.hpp) and reads
// its stream parameters; empty with the reason recorded when FFmpeg cannot.
input_context open_demuxer(const ffmpeg_location& where);

// Reads every packet of the context from its start and tables those of the
// streams asked for (all others are discarded at the demuxer); false with the
// reason recorded when the demuxer fails before the end of the file. A read
// error after the first packet ends the table there: a file cut short holds
// the packets before the cut. `damage_seen`, when given, tells whether the
// demuxer reported damage on the way (a packet marked corrupt, or an error
// its parser logged), which only decoding can measure. `tallies`, when
// given, counts the packets of the streams it lists on the same pass.
bool scan_packets(AVFormatContext& context, const std::vector<int>& streams, std::vector<packet_table>& tables,
                  bool* damage_seen = nullptr, stream_tallies* tallies = nullptr);

class packet_reader {
public:
    // Reads stream `stream` of the context, whose other streams it discards.
    packet_reader(input_context context, ffmpeg_location where, int stream, packet_table table);

    AVFormatContext& context() const { return *context_; }
    AVStream& stream() const { return *context_->streams[stream_]; }
    const packet_table& table() const { return table_; }

    // Makes the next packet read() gives packet `index` of the table: reads
    // on when it is just ahead, else seeks to at or before it and reads up to
    // it. Falls back to the start of the file, and to opening the file again,
    // so that it fails only when the file itself fails. False with the reason
    // recorded.
    bool position_at(int index);
    // The next packet of the stream into packet: its index in the table, or
    // -1 at the end of the stream (or when the file fails to give it).
    int read(AVPacket& packet);
    // The table index of the packet read() would give next; -1 when unknown.
    int next() const { return next_; }

private:
    int identify(const AVPacket& packet) const;
    int read_raw(AVPacket& packet);
    bool seek_then_step(std::int64_t timestamp, int index);
    bool step_to(int index);
    bool reopen();

    input_context context_;
    ffmpeg_location where_;
    int stream_;
    packet_table table_;
    int next_ = 0;
    packet_handle held_;      // a packet read ahead while stepping, given by the next read()
    int held_index_ = -1;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
