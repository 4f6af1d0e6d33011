#pragma once
// A sound file as an input: frames without pictures, each carrying the block
// of samples for its time span at the file's own rate and channels: pcm16
// unless "?sample=" or set_sample_format asks for the file's own layout
// ("native") or another.
#include "corvane/cv/frame_recycler.hpp"
#include "corvane/cv/input_type.hpp"
#include "sndfile_reader.hpp"

#include <memory>

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_input : public input_type {
public:
    // The input for a file URI ("song.flac", "song.flac?fps=50"), or empty when
    // the file is missing, not a regular file, not sound libsndfile reads, cut
    // short, or when the URI's frame rate is bad.
    static input_ptr open(const brevane::wstring& uri);

    const brevane::wstring get_uri() const override { return uri_; }
    const brevane::wstring get_mime_type() const override;
    bool has_video() const override { return false; }
    bool has_audio() const override { return true; }
    void get_fps(int& numerator, int& denominator) const override;
    int get_frames() const override { return reader_->frames(); }
    bool is_seekable() const override { return true; }
    using input_type::get_sar;
    void get_sar(int& numerator, int& denominator) const override;
    int get_video_streams() const override { return 0; }
    int get_width() const override { return 0; }
    int get_height() const override { return 0; }
    int get_audio_streams() const override { return 1; }
    // Exact: the samples over the rate.
    double get_duration() override {
        return reader_->rate() > 0 ? static_cast<double>(reader_->samples()) / reader_->rate() : 0.0;
    }
    // container, audio.codec, audio.sample_rate, audio.channels,
    // audio.samples and, for sample layouts that are stored as such,
    // audio.sample_format.
    property_list properties() const override;
    // The file's string fields (sndfile_tags.hpp).
    media_tags tags() const override { return tags_; }
    bool set_sample_format(const std::wstring& name) override;
    std::wstring get_sample_format() const override;
    // The frame at the current position; the position does not move. Outside
    // the file's frames the block holds no samples. Empty, with the reason
    // recorded, when the file gives fewer samples than the frame needs.
    frame_ptr fetch() override;

private:
    sndfile_input(const brevane::wstring& uri, std::unique_ptr<sndfile_reader> reader, sample_request request,
                  media_tags tags);
    sample_type delivered() const { return request_.native ? reader_->native_type() : request_.type; }
    // The frame's block, or null when the file gave it short.
    audio_ptr read_block(const frame_ptr& carrier, int frame);

    brevane::wstring uri_;
    // Shared by copies of the input, which read through one handle.
    std::shared_ptr<sndfile_reader> reader_;
    sample_request request_;
    media_tags tags_;
    // Frames and blocks the caller let go, made again at high frame rates.
    frame_recycler recycler_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
