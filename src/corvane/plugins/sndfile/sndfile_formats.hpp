#pragma once
// The file formats this libsndfile reads and writes, by file-name extension.
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

struct sndfile_format {
    std::string extension;  // lower case, without the dot
    int major;              // SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
    int subtype;            // encoding to write; 0 = let sndfile_write_format choose
};

// Every major format the library reports, under its own extension and the
// usual aliases (.aif, .ogg, .mp3, ...); header-less RAW is left out because
// it cannot be read without being told its layout. The first entry for an
// extension is the one written.
std::vector<sndfile_format> sndfile_formats();

// Whether path's extension names a format of the list above.
bool sndfile_names_format(const std::string& path);

// The full format code (major | subtype) to write path in, judged by its
// extension, for the given rate and channels; 0 when none fits. depth is the
// PCM subtype the sound has (SF_FORMAT_PCM_16, _PCM_24, _PCM_32 or _FLOAT):
// the container's nearest is taken (float: 24, then 16 bits; 32: 24, then
// 16 bits; 24: 32, then 16 bits), then Vorbis or MPEG layer III, then the
// first encoding the library lists. With exact, only depth itself will do.
int sndfile_write_format(const std::string& path, int rate, int channels, int depth, bool exact = false);

// MIME type of a major format, or "" for the ones without a common one.
const wchar_t* sndfile_mime_type(int format);

// Short names of a full format code for an input's properties: the container
// ("wav", "flac"), the codec ("pcm", "flac", "vorbis", "ulaw") and the layout
// of the stored samples ("s16", "f32"), "" where the format has none.
std::string sndfile_container_name(int format);
std::string sndfile_codec_name(int format);
std::string sndfile_sample_format(int format);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
