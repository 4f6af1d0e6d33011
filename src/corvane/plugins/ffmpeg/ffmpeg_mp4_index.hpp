#pragma once
// The packet table of an MP4 or MOV video track from the file's own sample
// tables, without reading the packets. libavformat's index of the track
// (built from stts, stss, stsz, stsc and stco/co64 when the file opened,
// edit list applied) gives each sample's position, size, decode time,
// keyframe and discard flags; the composition offsets (ctts) that make
// presentation times are read from the track's box here, and each index
// entry finds its sample by file position. The index is trusted only where
// it is complete and plain:
//   - a track of a plain MP4/MOV (no movie fragments: their samples come in
//     moof boxes the index learns as it reads);
//   - as many index entries as stsz samples, every sample inside the file
//     (a cut-off file claims samples it lacks);
//   - composition offsets of 0 or more (negative ones make libavformat shift
//     decode times by a rule of its own);
//   - samples of one duration, the last excepted (libavformat gives the
//     packets of a variable-rate track durations of its own reckoning);
//   - the first packets the demuxer reads agree with the table.
// Anything else answers false, and the caller scans the packets.
extern "C" {
#include <libavformat/avformat.h>
}
#include "ffmpeg_packet_table.hpp"

#include <string>

namespace vesk {
namespace corvane {
namespace cv {

// True with the table of stream `stream` of the context, opened from the
// local file `path`; false (nothing recorded) when the index is not trusted.
// The context is read from its start to check the first packets.
bool table_from_mp4_index(AVFormatContext& context, int stream, const std::string& path, packet_table& table);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
