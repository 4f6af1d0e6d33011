#pragma once
// An open libsndfile handle, closed when it goes.
#include <sndfile.h>

#include <memory>

namespace vesk {
namespace corvane {
namespace cv {

struct sndfile_closer {
    // What the handle reads and writes through, kept while it is open.
    std::shared_ptr<void> io;
    void operator()(SNDFILE* file) const { sf_close(file); }
};

using sndfile_handle = std::unique_ptr<SNDFILE, sndfile_closer>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
