#pragma once
/// @file
/// What a store that plays in real time tells about where playback has got
/// to, for another store to show pictures in step with it. The openal store
/// answers it: its time is the sound being heard, the master clock of a player.
///
/// Reach it from a store with dynamic_cast<cv::playback_clock*>(store.get()).
/// Threads: as the store's own operations.
#include "corvane/cv/export.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_CV_EXPORT playback_clock {
public:
    virtual ~playback_clock();

    /// The media time (the pts of the pushed frames) of what is heard now.
    /// False while the clock does not run: nothing started yet, paused, run
    /// dry or stopped.
    virtual bool clock_time(double& seconds) = 0;
    /// The device's own count of what it has put out, in seconds since it
    /// opened; false when the device does not tell. For logs and tests.
    virtual bool device_time(double& seconds) = 0;
    /// Starts playing what is queued, when anything is and it has not started.
    virtual void start_clock() = 0;
    /// Pauses or resumes playback; paused, the clock holds its time.
    virtual void pause_clock(bool paused) = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
