#pragma once
// The settings OpenEXR keeps for the whole process, made from the image
// library's.
//
// OpenEXR checks a header's size figures against limits of its own, before it
// allocates anything for a file (reading) or refuses the header (writing).
// They follow the image library's: no side longer than the picture bytes
// allow for one row or column of floats. OpenEXR keeps them for the whole
// process, so the reader and the writer set the same ones.
#include "tessane/picture_limit.hpp"
#include "tessane/threads.hpp"

#include <IlmThreadPool.h>
#include <ImfHeader.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstdint>

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {

// OpenEXR's worker threads for one file: none unless the program asked the
// image library for threads (ts::set_threads), then that many, from
// OpenEXR's own pool, which is sized for the whole process.
inline int openexr_threads() {
    const int wanted = ts::threads() > 1 ? ts::threads() : 0;
    if (wanted > 0 && IlmThread::ThreadPool::globalThreadPool().numThreads() != wanted) Imf::setGlobalThreadCount(wanted);
    return wanted;
}

inline void limit_openexr_sizes() {
    const int side = static_cast<int>(std::max<std::int64_t>(1, ts::max_picture_bytes() / 12));
    Imf::Header::setMaxImageSize(side, side);
    Imf::Header::setMaxTileSize(side, side);
}

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
