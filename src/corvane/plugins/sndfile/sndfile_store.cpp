#include "sndfile_store.hpp"

#include "sndfile_buffered_file.hpp"
#include "sndfile_formats.hpp"
#include "sndfile_uri.hpp"

#include "brevane/refusal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// A block whose bytes cover its samples; the pool may have given none.
bool holds_pcm16_samples(const audio_block& block) {
    if (block.format()->sample_format != L"pcm16") return false;
    if (block.frequency() < 1 || block.channels() < 1 || block.samples() < 0) return false;
    return block.size() >= std::int64_t{block.samples()} * block.channels() * 2;
}

std::string layout_text(int rate, int channels) {
    return std::to_string(rate) + " Hz " + (channels == 1 ? std::string("mono") : std::to_string(channels) + " channels");
}

}  // namespace

sndfile_store::sndfile_store(const brevane::wstring& uri, const frame_ptr& sample) : path_(sndfile_path(uri)) {
    if (!sndfile_names_format(path_)) {
        reason_ = "libsndfile has no format for '" + path_ + "'";
        return;
    }
    if (!(output_ = files_.open(path_))) {
        reason_ = brevane::last_refusal();
        return;
    }
    usable_ = open_ = true;
    const audio_ptr audio = sample ? sample->get_audio() : audio_ptr();
    if (audio && holds_pcm16_samples(*audio) && !lay_out(audio->frequency(), audio->channels())) {
        reason_ = brevane::last_refusal();
        usable_ = open_ = false;
        file_.reset();
        files_.discard();
        output_ = nullptr;
    }
}

sndfile_store::~sndfile_store() = default;

bool sndfile_store::init() { return usable_ || brevane::refuse(reason_); }

bool sndfile_store::push(frame_ptr frame) {
    const audio_ptr audio = frame ? frame->get_audio() : audio_ptr();
    if (!audio || !holds_pcm16_samples(*audio)) return brevane::refuse("the frame carries no 16-bit audio");
    if (!open_) return brevane::refuse(reason_.empty() ? "the file is complete" : reason_);
    if (!file_ && !lay_out(audio->frequency(), audio->channels())) return false;
    if (audio->frequency() != rate_ || audio->channels() != channels_)
        return brevane::refuse("the audio changes from " + layout_text(rate_, channels_) + " to " +
                               layout_text(audio->frequency(), audio->channels()));
    if (audio->samples() == 0) return true;
    const auto* samples = reinterpret_cast<const short*>(audio->data());
    errno = 0;
    if (sf_writef_short(file_.get(), samples, audio->samples()) == audio->samples()) return true;
    return fail_writing(buffered_ && buffered_->error() != 0 ? buffered_->error() : errno);
}

void sndfile_store::complete() {
    if (!open_) {
        // A write failed: what was written is not the whole sound.
        if (write_failed_) brevane::set_refusal(reason_);
        return;
    }
    open_ = false;
    reason_ = "the file is complete";
    // Nothing told the layout: an empty file of a common one is still valid,
    // where an empty one of no bytes is not.
    if (!file_ && !lay_out(48000, 2) && !lay_out(8000, 1)) {
        files_.discard();
        output_ = nullptr;
        return;
    }
    errno = 0;
    const int closed = sf_close(file_.release());  // writes the final header
    if (closed != 0 || (buffered_ && !buffered_->flush())) {
        const int error = buffered_ && buffered_->error() != 0 ? buffered_->error() : errno;
        files_.discard();
        output_ = nullptr;
        brevane::set_refusal("cannot write '" + path_ + "': " +
                             (error != 0 ? std::strerror(error) : sf_error_number(closed)));
        return;
    }
    files_.commit();
}

// What was written stays out of the target's place for good.
bool sndfile_store::fail_writing(int error) {
    reason_ = "cannot write '" + path_ + "': " + (error != 0 ? std::strerror(error) : sf_strerror(file_.get()));
    open_ = false;
    write_failed_ = true;
    file_.reset();
    files_.discard();
    output_ = nullptr;
    return brevane::refuse(reason_);
}

bool sndfile_store::lay_out(int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sndfile_write_format(path_, rate, channels);
    if (info.format == 0)
        return brevane::refuse("libsndfile cannot write " + layout_text(rate, channels) + " to '" + path_ + "'");
    const int descriptor = output_->descriptor();
    // libsndfile takes the descriptor's place as the start of the file, and a
    // failed attempt may have left header bytes behind. A FIFO or a device has
    // no place to go back to.
    if (!output_->in_place() && (::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0))
        return brevane::refuse("cannot rewind '" + path_ + "': " + std::strerror(errno));
    // A file is written through a buffer; a FIFO or a device as libsndfile
    // writes a stream.
    if (output_->in_place()) {
        buffered_.reset();
        file_.reset(sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE));
    } else {
        buffered_ = sndfile_buffered_file::over(descriptor, false);
        file_ = buffered_->open(SFM_WRITE, info);
    }
    if (!file_)
        return brevane::refuse("libsndfile cannot write " + layout_text(rate, channels) + " to '" + path_ +
                               "': " + sf_strerror(nullptr));
    rate_ = rate;
    channels_ = channels;
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
