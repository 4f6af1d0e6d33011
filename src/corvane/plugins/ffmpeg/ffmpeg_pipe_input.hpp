#pragma once
// Standard input ("pipe:") read through FFmpeg as it comes: one demuxer, one
// pass, each packet decoded once in order. Frames are those ffmpeg_input
// gives for a file (pictures converted the same way, sound tiled into the
// same blocks, placed by the streams' start times), with what a pipe cannot
// do left out:
//   - it does not seek: is_seekable() is false; seeking forward decodes on
//     and drops the frames between, and a frame before the one last fetched
//     is refused with the reason (seek() records it, fetch() gives none);
//   - frames are counted as they come: frames_known() is false until the
//     end, and get_frames() is the frames read so far, one ahead of the one
//     last fetched while more come, so the usual loop over get_frames()
//     reads them all; get_duration() likewise;
//   - properties() lists the streams without their frame or sample counts.
// Nothing is decoded before the first question about the frames (so that
// set_sample_format() holds from the first sample); a pipe that holds no
// frame then has 0. A pipe that fails mid-stream ends the frames there;
// fetch() past them gives the reason. What waits for the other stream is bounded:
// the video's packets (kept undecoded) ahead of their sound, and sound ahead
// of its pictures, each up to 256 MiB, past which the input fails with the
// reason; sound that has not come while the pictures went on 10 s past it
// is silence (it ended before them).
// Pictures are turned upright, and tags and chapters read, as for a file.
// Query options: pixel=, sample=, fps= (without video), video=, audio=,
// autorotate= and threads= as for a file.
#include "corvane/cv/input_type.hpp"

#include <memory>

namespace vesk {
namespace corvane {
namespace cv {

class ffmpeg_pipe_input : public input_type {
public:
    static input_ptr open(const brevane::wstring& uri);

    const brevane::wstring get_uri() const override;
    const brevane::wstring get_mime_type() const override;
    bool has_video() const override;
    bool has_audio() const override;
    void get_fps(int& numerator, int& denominator) const override;
    int get_frames() const override;
    bool is_seekable() const override { return false; }
    bool frames_known() const override;
    using input_type::get_sar;
    void get_sar(int& numerator, int& denominator) const override;
    int get_video_streams() const override;
    int get_width() const override;
    int get_height() const override;
    int get_audio_streams() const override;
    double get_duration() override;
    void seek(int frame, bool relative) override;
    frame_ptr fetch() override;
    property_list properties() const override;
    media_tags tags() const override;
    bool set_sample_format(const std::wstring& name) override;
    std::wstring get_sample_format() const override;

    struct state;

private:
    explicit ffmpeg_pipe_input(std::shared_ptr<state> shared);
    std::shared_ptr<state> state_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
