#pragma once
// A source of frames that can seek. Concrete inputs answer the abstract
// queries; the defaults derive frame rate, duration and seeking from them,
// always through virtual dispatch.
//
// A class that overrides one get_sar overload should bring the other into
// scope with `using input_type::get_sar;`.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/properties.hpp"
#include "brevane/string.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_CV_EXPORT input_type {
public:
    input_type();
    input_type(const input_type& other);
    input_type& operator=(const input_type& other);
    virtual ~input_type();

    virtual const brevane::wstring get_uri() const = 0;
    virtual const brevane::wstring get_mime_type() const = 0;
    virtual bool has_video() const = 0;
    virtual bool has_audio() const = 0;
    virtual void get_fps(int& numerator, int& denominator) const = 0;
    virtual int get_frames() const = 0;
    virtual bool is_seekable() const = 0;
    virtual double get_sar() const;
    virtual void get_sar(int& numerator, int& denominator) const = 0;
    virtual int get_video_streams() const = 0;
    virtual int get_width() const = 0;
    virtual int get_height() const = 0;
    virtual int get_audio_streams() const = 0;
    virtual bool set_video_stream(int stream);
    virtual bool set_audio_stream(int stream);
    virtual double fps() const;
    virtual double get_duration();
    // Moves to a frame, clamped to 0 .. frames - 1 (-1 for an input without frames).
    virtual void seek(int frame, bool relative);
    // Moves by fps() x seconds whole frames, truncated toward zero.
    virtual void seek_time(double seconds, bool relative);
    virtual int get_position() const;
    virtual frame_ptr fetch() = 0;
    virtual void refresh_cache(frame_ptr frame);
    // What else the input knows of its medium (properties.hpp lists the keys);
    // empty by default. Answers the same list for the life of the input.
    virtual property_list properties() const;

    // Name of the module whose plug-in made this input ("sndfile"), set by
    // create_input; "" for an input made otherwise.
    const std::string& module_name() const;
    void set_module_name(const std::string& name);

    void set_process_flags(int flags);
    int get_process_flags();

private:
    int position_ = 0;
    int process_flags_ = 3;
    std::string module_name_;
};

using input_ptr = boost::shared_ptr<input_type>;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
