#pragma once
// Writes the audio of pushed frames to a sound file, in the format its
// extension names: 16-bit PCM where the format has a choice, Vorbis for Ogg.
#include "brevane/string.hpp"
#include "corvane/cv/store_type.hpp"
#include "sndfile_handle.hpp"

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_store : public store_type {
public:
    // Creates (or empties) the file at once, so that init can tell whether it
    // can be written. The sound is laid out when rate and channels are known:
    // now when the sample frame carries audio, else at the first push.
    sndfile_store(const brevane::wstring& uri, const frame_ptr& sample);
    sndfile_store(const sndfile_store&) = delete;
    sndfile_store& operator=(const sndfile_store&) = delete;
    ~sndfile_store() override;

    // False when the file cannot be created, its extension names no format,
    // or the sample's rate and channels do not fit that format; the reason
    // (the system's text for a file that cannot be created) is then recorded.
    bool init() override;
    // False for a frame without a pcm16 block, for a block whose rate or
    // channels differ from the first block's, and after complete.
    bool push(frame_ptr frame) override;
    // Finishes the file so that it is valid, and closes it. When no block ever
    // came, the file holds no samples at 48000 Hz stereo (8000 Hz mono for the
    // formats that allow only that); when the format takes neither it is removed.
    void complete() override;

private:
    bool lay_out(int rate, int channels);

    brevane::string path_;
    int descriptor_ = -1;
    sndfile_handle file_;
    int rate_ = 0;
    int channels_ = 0;
    bool usable_ = false;
    std::string reason_;  // why the store is not usable
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
