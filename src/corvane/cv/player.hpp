#pragma once
/// @file
/// Plays an input: its pictures in a window (a screen: store), its sound on
/// the audio device (an openal: store), the pictures in step with the sound,
/// which is the master clock. Without sound the pictures keep the wall
/// clock's time; without pictures no window opens.
///
/// Keys in the window: space pauses and resumes both, left and right seek
/// 5 s, up and down 60 s (to the exact frame where the input seeks to any),
/// f toggles full screen, q or Escape or closing the window ends the play.
///
/// The player runs on the caller's thread and starts none; the window's
/// events are handled while it plays.
#include "corvane/cv/export.hpp"

#include <functional>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {

struct play_options {
    int start_frame = 0;
    bool sound = true;
    bool pictures = true;
    /// The window's size at opening; 0 × 0: the picture's display size, fitted to the screen.
    int width = 0;
    int height = 0;
    /// The window's title; empty: the URI.
    std::string title;
    /// Where the screen store logs each picture shown or dropped; empty: nowhere.
    std::string log_path;
};

enum class play_outcome {
    finished,     ///< played to the end
    quit,         ///< q, Escape, or the window closed
    interrupted,  ///< the progress callback said stop
    failed,       ///< last_error() says why
};

/// Told the frame just handed over, the input's frame count and its frames
/// per second; answers false to stop the play (Ctrl-C, say). Called after
/// every frame, and every 20 ms while paused.
using play_progress = std::function<bool(long long frame, long long frames, double fps)>;

/// Plays the URI from options.start_frame to its end or until stopped.
CORVANE_CV_EXPORT play_outcome play(const std::string& uri, const play_options& options,
                                    const play_progress& progress = play_progress());

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
