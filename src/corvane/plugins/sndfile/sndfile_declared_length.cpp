#include "sndfile_declared_length.hpp"

#include <cstdint>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Bytes of one sample of the PCM-like encodings; 0 for the others, whose
// size a byte count cannot be turned into.
int sample_width(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

struct data_chunk {
    const char* id;
    unsigned header_bytes;  // bytes in front of the samples inside the chunk
};

bool data_chunk_of(int format, data_chunk& chunk) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64: chunk = {"data", 0}; return true;
        case SF_FORMAT_AIFF: chunk = {"SSND", 8}; return true;  // offset and block size
        case SF_FORMAT_CAF: chunk = {"data", 4}; return true;   // edit count
        default: return false;
    }
}

}  // namespace

bool sndfile_data_complete(SNDFILE* file, const SF_INFO& info) {
    const int width = sample_width(info.format);
    data_chunk chunk{};
    if (width == 0 || info.channels <= 0 || info.frames < 0 || !data_chunk_of(info.format, chunk)) return true;

    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, chunk.id, 4);
    wanted.id_size = 4;
    SF_CHUNK_ITERATOR* found = sf_get_chunk_iterator(file, &wanted);
    if (found == nullptr) return true;
    SF_CHUNK_INFO size{};
    if (sf_get_chunk_size(found, &size) != SF_ERR_NO_ERROR) return true;

    const std::uint32_t declared = size.datalen;
    if (declared == 0 || declared == UINT32_MAX || declared < chunk.header_bytes) return true;
    const std::int64_t frame_bytes = std::int64_t{info.channels} * width;
    if (info.frames > INT64_MAX / frame_bytes) return true;
    const std::int64_t present = info.frames * frame_bytes;
    return std::int64_t{declared - chunk.header_bytes} - present < frame_bytes;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
