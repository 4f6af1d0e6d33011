#pragma once
/// @file
/// A unit of media: an optional picture and an optional audio block, with
/// the frame's timing and the picture's sample aspect ratio.
///
/// Ownership: the picture and the audio are shared pointers; copies of a
/// frame share them (nothing is copied), so a store that keeps a frame keeps
/// its pixels alive. Frames are used by one thread at a time.
#include "corvane/cv/audio.hpp"
#include "corvane/cv/export.hpp"
#include "tessane/image.hpp"

#include <boost/shared_ptr.hpp>

namespace vesk {
namespace corvane {
namespace cv {

using picture_ptr = tessane::ts::picture_ptr;

class CORVANE_CV_EXPORT frame_type {
public:
    /// No picture, no audio, pts 0, position 0, duration 0, sar 1/1.
    frame_type();
    /// Shares the other frame's picture and audio.
    frame_type(const frame_type& other);
    frame_type& operator=(const frame_type& other);
    virtual ~frame_type();

    /// The picture, or empty for a frame without one (a sound file's frames).
    virtual void set_image(picture_ptr picture);
    virtual picture_ptr get_image();
    /// The audio of the frame's time span, or empty.
    virtual void set_audio(audio_ptr audio);
    virtual audio_ptr get_audio();
    /// Presentation time of the frame's start, in seconds.
    virtual void set_pts(double pts);
    virtual double get_pts() const;
    /// Index of the frame in its input.
    virtual void set_position(int position);
    virtual int get_position() const;
    /// Time the frame lasts, in seconds.
    virtual void set_duration(double duration);
    virtual double get_duration() const;
    /// Sample (pixel) aspect ratio of the picture.
    virtual void set_sar(int numerator, int denominator);
    virtual void get_sar(int& numerator, int& denominator) const;
    /// Display aspect ratio: (width ÷ height) × sar, or width ÷ height when the
    /// sar numerator is 0. A frame without a picture counts as 0 × 0 (NaN).
    virtual double aspect_ratio();

private:
    picture_ptr picture_;
    audio_ptr audio_;
    double pts_ = 0.0;
    int position_ = 0;
    double duration_ = 0.0;
    int sar_numerator_ = 1;
    int sar_denominator_ = 1;
};

/// How frames are held and passed.
using frame_ptr = boost::shared_ptr<frame_type>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
