#pragma once
/// @file
/// A source of frames that can seek: a sound file, a clip, a picture sequence.
///
/// The position is the index of the frame fetch() gives. It starts at 0 and
/// moves only through seek() and seek_time(): **fetch() does not advance it**,
/// so a loop seeks, then fetches:
///
///     for (int k = 0; k < input->get_frames(); ++k) {
///         input->seek(k, false);
///         const frame_ptr frame = input->fetch();
///     }
///
/// Concrete inputs answer the abstract queries; the defaults (fps(),
/// get_sar(), get_duration(), seek(), seek_time()) derive from them, always
/// through virtual dispatch, so an input that overrides get_frames() changes
/// how seek() clamps. A class that overrides one get_sar overload should bring
/// the other into scope with `using input_type::get_sar;`.
///
/// Threads: an input is used by one thread at a time; nothing here locks.
/// Inputs cross library boundaries as input_ptr and are destroyed through
/// their virtual destructor when the last pointer goes.
#include "corvane/cv/export.hpp"
#include "corvane/cv/frame_type.hpp"
#include "corvane/cv/media_tags.hpp"
#include "corvane/cv/properties.hpp"
#include "brevane/string.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class CORVANE_CV_EXPORT input_type {
public:
    /// Position 0, process flags 3, no module name.
    input_type();
    /// Copies the position, the process flags and the module name.
    input_type(const input_type& other);
    input_type& operator=(const input_type& other);
    virtual ~input_type();

    /// The URI the input was made for, as given.
    virtual const brevane::wstring get_uri() const = 0;
    /// MIME type of the medium ("audio/flac"), or "" when it has none.
    virtual const brevane::wstring get_mime_type() const = 0;
    /// Whether frames carry pictures.
    virtual bool has_video() const = 0;
    /// Whether frames carry audio.
    virtual bool has_audio() const = 0;
    /// Frames per second as a ratio: numerator, denominator (25, 1; 30000, 1001).
    virtual void get_fps(int& numerator, int& denominator) const = 0;
    /// Number of frames; 0 for an empty medium.
    virtual int get_frames() const = 0;
    /// Whether seek() reaches any frame, not only the next.
    virtual bool is_seekable() const = 0;
    /// Whether get_frames() is the whole count (true by default). An input
    /// read as it comes (standard input) knows only the frames it has read:
    /// get_frames() is then those, one ahead of the frame last fetched while
    /// more come, so `for (k = 0; k < get_frames(); ++k)` reads them all; it
    /// is whole, and this true, once the end is reached.
    virtual bool frames_known() const;
    /// Sample (pixel) aspect ratio as one number; 1.0 when the denominator is 0.
    virtual double get_sar() const;
    /// Sample (pixel) aspect ratio as a ratio.
    virtual void get_sar(int& numerator, int& denominator) const = 0;
    virtual int get_video_streams() const = 0;
    /// Picture width and height in pixels; 0 without video.
    virtual int get_width() const = 0;
    virtual int get_height() const = 0;
    virtual int get_audio_streams() const = 0;
    /// Selects a stream; false (and nothing changes) unless the input has several.
    virtual bool set_video_stream(int stream);
    virtual bool set_audio_stream(int stream);
    /// Frames per second: numerator ÷ denominator, or 1.0 when the denominator is 0.
    virtual double fps() const;
    /// Length in seconds: get_frames() ÷ fps(), in whole frames (an audio
    /// input's exact length in samples is in properties(): audio.samples).
    virtual double get_duration();
    /// Moves to a frame, or by frames when relative, and clamps: a target below
    /// 0 gives 0; any other at or past get_frames() gives get_frames() − 1. So
    /// on an input without frames a target from 0 upwards gives −1 and a
    /// negative one 0. Fetches nothing.
    virtual void seek(int frame, bool relative);
    /// Moves to fps() × seconds (or by it), truncated toward zero to a whole frame.
    virtual void seek_time(double seconds, bool relative);
    /// The frame the next fetch() gives.
    virtual int get_position() const;
    /// The frame at the position, made for the caller: nothing else reads or
    /// changes it, or what it carries, while the caller holds it, and the
    /// caller may keep it as long as it likes (an input may make a frame the
    /// caller let go again, cv::frame_recycler). The position does
    /// not move. Empty when the input cannot make it (cv::last_error() says why).
    virtual frame_ptr fetch() = 0;
    /// The frame shown at a time in seconds from frame 0's start (the frame k
    /// with k's start <= seconds < k + 1's start), or -1 for a time before
    /// frame 0 or past the last frame's end, or not a number. By default
    /// frame k starts at k ÷ fps().
    virtual int position_at_time(double seconds);

    /// The positions from which frames are made without the frames before
    /// them, increasing, from 0: a movie's keyframes, where decoding starts.
    /// Frames split at these positions make each part as cheaply as the whole
    /// (for cutting a clip into tasks). By default every position.
    virtual std::vector<int> decode_starts();

    /// Takes each frame of a batch with its position; false stops the batch.
    using frame_sink = std::function<bool(int position, const frame_ptr& frame)>;
    /// Makes the frames at `positions` (increasing, distinct, each inside
    /// 0 .. get_frames() - 1) and hands each to sink once, each as fetch()
    /// would make it. With one decoder the frames come in increasing
    /// position; an input that can decode on up to `decoders` decoders at once
    /// may hand them in another order, always on the calling thread. False,
    /// with the reason recorded, when a frame cannot be made or sink said
    /// false. The position may move. By default seeks to each and fetches it.
    virtual bool fetch_sorted(const std::vector<int>& positions, const frame_sink& sink, int decoders);

    /// Takes a frame of a batch with the places in the list asked that want it.
    using batch_sink = std::function<bool(const frame_ptr& frame, const std::size_t* places, std::size_t count)>;
    /// Makes the frame at each position asked once, whatever the order asked
    /// and however often a position is asked, and hands it to sink with the
    /// indices into `positions` that ask for it, then lets it go (a caller
    /// that copies each frame out holds one at a time). Inside, the positions
    /// are made in increasing order, so an input that decodes runs through
    /// each stretch between keyframes once. `decoders` above 1 lets an input
    /// that can decode on that many decoders at once do so (threads of its
    /// own: an opt-in). False, with the reason recorded, when a position is
    /// outside 0 .. get_frames() - 1, a frame cannot be made or sink said
    /// false, or when its caller asked it to stop (brevane/stop_request.hpp:
    /// heard between frames, "interrupted"). The position does not move.
    bool for_frames_at(const std::vector<int>& positions, const batch_sink& sink, int decoders = 0);
    /// The frames at the positions asked, in the order asked, each equal to
    /// what fetch() there gives; a position asked twice gives two frames that
    /// share one picture and block. False, frames empty, as for_frames_at().
    bool frames_at(const std::vector<int>& positions, std::vector<frame_ptr>& frames, int decoders = 0);
    /// The positions start, start + step, ... before stop, as Python's range
    /// (step may be negative, not 0); false, with the reason, when one lies
    /// outside 0 .. get_frames() - 1 or step is 0.
    bool positions_in_range(int start, int stop, int step, std::vector<int>& positions);
    /// The frame shown at each time (position_at_time()); false, with the
    /// reason, for a time at which none is.
    bool positions_at_times(const std::vector<double>& seconds, std::vector<int>& positions);
    /// frames_at() of those positions.
    bool frames_in_range(int start, int stop, int step, std::vector<frame_ptr>& frames, int decoders = 0);
    bool frames_at_times(const std::vector<double>& seconds, std::vector<frame_ptr>& frames, int decoders = 0);

    /// Hands a frame back for the input to reuse; the default drops it.
    virtual void refresh_cache(frame_ptr frame);
    /// What else the input knows of its medium: sample rate, exact sample
    /// count, stored sample format, codec, container (properties.hpp lists
    /// the keys). Empty by default; the same list for the life of the input.
    virtual property_list properties() const;
    /// The container's and the chosen streams' tags and the chapters, within
    /// the bounds media_tags.hpp sets (properties() lists them too, as
    /// tag.KEY, audio.tag.KEY, chapter.N.start, ...). None by default.
    virtual media_tags tags() const;
    /// Asks for the sample layout of the audio later fetches carry:
    /// L"pcm16" (what inputs give unless asked), L"pcm32", L"float32", or
    /// L"native" for the one the medium holds (pcm32 for 24-bit sound, float32
    /// for float files and float decoders). The `?sample=` query parameter of
    /// the inputs that have a choice asks the same. False, with the reason
    /// recorded, when the input has no such choice; the default takes only
    /// L"pcm16" from an input with audio.
    virtual bool set_sample_format(const std::wstring& name);
    /// The sample format fetched blocks have (L"pcm16" by default), "" without audio.
    virtual std::wstring get_sample_format() const;

    /// Name of the module whose plug-in made this input ("sndfile"), set by
    /// create_input(); "" for an input made otherwise.
    const std::string& module_name() const;
    void set_module_name(const std::string& name);

    /// A value of the caller's own, kept with the input (3 until set); the
    /// library and its plug-ins give it no meaning.
    void set_process_flags(int flags);
    int get_process_flags();

private:
    int position_ = 0;
    int process_flags_ = 3;
    std::string module_name_;
};

/// How inputs are held and passed.
using input_ptr = boost::shared_ptr<input_type>;

/// Declares in a concrete input the overrides of input_type's abstract
/// queries, for its .cpp to define, and brings get_sar() into scope (fetch()
/// stays the input's own to declare, with what its frames carry).
#define CORVANE_INPUT_QUERIES                                                   \
    using ::vesk::corvane::cv::input_type::get_sar;                             \
    const ::vesk::brevane::wstring get_uri() const override;                    \
    const ::vesk::brevane::wstring get_mime_type() const override;              \
    bool has_video() const override;                                            \
    bool has_audio() const override;                                            \
    void get_fps(int& numerator, int& denominator) const override;              \
    int get_frames() const override;                                            \
    bool is_seekable() const override;                                          \
    void get_sar(int& numerator, int& denominator) const override;              \
    int get_video_streams() const override;                                     \
    int get_width() const override;                                             \
    int get_height() const override;                                            \
    int get_audio_streams() const override;

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
