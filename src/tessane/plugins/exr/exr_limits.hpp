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
#include <mutex>
#include <shared_mutex>

namespace vesk {
namespace tessane {
namespace plugins {
namespace EXR {

// OpenEXR's worker threads for one file, and a share of OpenEXR's thread pool
// for as long as the object lives (hold it over the file's whole life). A file
// gets no threads unless the program asked the image library for some
// (ts::set_threads), then that many, from OpenEXR's pool, which is one for the
// whole process. Resizing that pool while files use it can leave their tasks
// waiting for good, so it is resized only while no read or write of this
// module runs: a file opened when none runs sizes it to ts::threads(); one
// opened beside others uses it as it is, and nothing waits for the resize.
class openexr_pool_share {
public:
    openexr_pool_share() : threads_(ts::threads() > 1 ? ts::threads() : 0) {
        if (threads_ > 0) {
            std::unique_lock<std::shared_mutex> alone(lock(), std::try_to_lock);
            if (alone.owns_lock() && IlmThread::ThreadPool::globalThreadPool().numThreads() != threads_)
                Imf::setGlobalThreadCount(threads_);
        }
        shared_ = std::shared_lock<std::shared_mutex>(lock());
    }
    int threads() const { return threads_; }

private:
    static std::shared_mutex& lock() {
        static std::shared_mutex pool_users;
        return pool_users;
    }
    int threads_;
    std::shared_lock<std::shared_mutex> shared_;
};

// The longest side OpenEXR is to take: one row of r32g32b32f under the limit.
inline int openexr_max_side() {
    return static_cast<int>(std::max<std::int64_t>(1, ts::max_picture_bytes() / 12));
}

// The C++ library's limits (its core library's are given per file, in the
// context's settings, from openexr_max_side too).
inline void limit_openexr_sizes() {
    const int side = openexr_max_side();
    Imf::Header::setMaxImageSize(side, side);
    Imf::Header::setMaxTileSize(side, side);
}

}  // namespace EXR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
