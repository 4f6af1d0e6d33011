#pragma once
// A unit of media: an optional picture and audio block with timing and the
// picture's sample aspect ratio. Copies share the picture and the audio.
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
    frame_type();
    frame_type(const frame_type& other);
    frame_type& operator=(const frame_type& other);
    virtual ~frame_type();

    virtual void set_image(picture_ptr picture);
    virtual picture_ptr get_image();
    virtual void set_audio(audio_ptr audio);
    virtual audio_ptr get_audio();
    virtual void set_pts(double pts);
    virtual double get_pts() const;
    virtual void set_position(int position);
    virtual int get_position() const;
    virtual void set_duration(double duration);
    virtual double get_duration() const;
    virtual void set_sar(int numerator, int denominator);
    virtual void get_sar(int& numerator, int& denominator) const;
    // Display aspect ratio: (width / height) x sar, or width / height when the
    // sar numerator is 0. A frame without a picture counts as 0 x 0 (NaN).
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

using frame_ptr = boost::shared_ptr<frame_type>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
