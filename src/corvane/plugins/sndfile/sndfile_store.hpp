#pragma once
// Writes the audio of pushed frames to a sound file, in the format its
// extension names, at the depth of the first block (16-bit PCM from pcm16,
// 24 or 32 bits from pcm32 by its significant bits, float from float32, or
// the container's nearest) or the one "?bits=16|24|32|float" asks; Vorbis for
// Ogg. Blocks of another layout than the file's are converted by
// convert_samples (rounded, clipped, not dithered).
#include "brevane/pending_files.hpp"
#include "brevane/string.hpp"
#include "corvane/cv/store_type.hpp"
#include "sndfile_buffered_file.hpp"
#include "sndfile_handle.hpp"

#include "corvane/cv/sample_type.hpp"

#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_store : public store_type {
public:
    // Opens the output at once, so that init can tell whether it can be
    // written: a new file beside the target, which takes the target's place
    // only in complete, or the target itself when it is not a regular file (a
    // FIFO, a device). The sound is laid out when rate and channels are known:
    // now when the sample frame carries audio, else at the first push.
    sndfile_store(const brevane::wstring& uri, const frame_ptr& sample);
    sndfile_store(const sndfile_store&) = delete;
    sndfile_store& operator=(const sndfile_store&) = delete;
    // Without complete, the target stays as it was and the new file goes.
    ~sndfile_store() override;

    // False when the file cannot be created, its extension names no format,
    // or the sample's rate and channels do not fit that format; the reason
    // (the system's text for a file that cannot be created) is then recorded.
    bool init() override;
    // False, with the reason recorded, for a frame without a readable block
    // (cv::readable_block), for
    // a block whose rate or channels differ from the first block's, for a
    // write that fails (a full disk: "No space left on device"), and after
    // complete or a failed write.
    bool push(frame_ptr frame) override;
    // Kept for the string fields libsndfile has (sndfile_tags.hpp), set when
    // the sound is laid out; false once a sample is written.
    bool set_tags(const media_tags& tags) override;
    // Finishes the file so that it is valid and puts it in the target's place
    // (keeping the permission bits of the file it replaces). When no block ever
    // came, the file holds no samples at 48000 Hz stereo (8000 Hz mono for the
    // formats that allow only that); when the format takes neither, or a write
    // failed, or finishing fails, the target stays as it was and the reason is
    // recorded (brevane::set_refusal).
    void complete() override;

private:
    bool lay_out(const audio_block* first, int rate, int channels);
    // Writes the block's samples in the file's layout.
    bool write(const audio_block& block);
    bool fail_writing(int error);

    brevane::string path_;
    std::string uri_;
    brevane::pending_files files_;
    brevane::replacing_file* output_ = nullptr;  // the one file, in files_
    // Declared after the output, so they are closed before the output goes.
    std::shared_ptr<sndfile_buffered_file> buffered_;
    sndfile_handle file_;
    int rate_ = 0;
    int channels_ = 0;
    int forced_depth_ = 0;  // the subtype ?bits= names; 0 for the block's own
    // What the file is written from, when its subtype fixes it (a PCM depth);
    // else each block goes as it is and libsndfile encodes it.
    bool fixed_type_ = false;
    sample_type file_type_ = sample_type::pcm16;
    int file_bits_ = 16;
    std::vector<unsigned char> converted_;
    media_tags tags_;  // the URI's own, then also the ones given
    bool written_ = false;  // a sample went into the file
    bool usable_ = false;
    bool open_ = false;   // writing, until complete or a failed write
    bool write_failed_ = false;
    std::string reason_;  // why the store is not usable, or stopped writing
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
