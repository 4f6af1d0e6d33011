#pragma once
// Tags as libsndfile keeps them: its string fields (title, artist, album,
// date, track, genre, comment, copyright, license, encoder as "software").
// A file holds these and no others; chapters it has none.
#include "corvane/cv/media_tags.hpp"

#include <sndfile.h>

namespace vesk {
namespace corvane {
namespace cv {

// The file's string fields, as the container's tags.
media_tags read_sndfile_tags(SNDFILE* file);

// Sets the fields the tags have a field for, from the container's tags and
// then the audio stream's; before any sample is written. Tags without a
// field are left out.
void write_sndfile_tags(SNDFILE* file, const media_tags& tags);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
