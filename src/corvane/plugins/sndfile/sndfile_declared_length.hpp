#pragma once
// Whether a file holds all the sample data its header declares.
#include <sndfile.h>

namespace vesk {
namespace corvane {
namespace cv {

// libsndfile opens a PCM file cut inside its sample data with the frames that
// remain; the data chunk of WAV, AIFF and CAF still says how many bytes there
// should be. False when more than a sample frame is missing; true when the
// header records no length (streamed output) or the format keeps none that
// libsndfile exposes.
bool sndfile_data_complete(SNDFILE* file, const SF_INFO& info);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
