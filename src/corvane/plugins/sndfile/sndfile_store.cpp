#include "sndfile_store.hpp"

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
    descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    usable_ = descriptor_ >= 0;
    if (!usable_) reason_ = "cannot create '" + path_ + "': " + std::strerror(errno);
    const audio_ptr audio = sample ? sample->get_audio() : audio_ptr();
    if (usable_ && audio && holds_pcm16_samples(*audio)) {
        usable_ = lay_out(audio->frequency(), audio->channels());
        if (!usable_) reason_ = brevane::last_refusal();
    }
    // A store that cannot work leaves nothing behind.
    if (!usable_ && descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        ::unlink(path_.c_str());
    }
}

sndfile_store::~sndfile_store() { complete(); }

bool sndfile_store::init() { return usable_ || brevane::refuse(reason_); }

bool sndfile_store::push(frame_ptr frame) {
    const audio_ptr audio = frame ? frame->get_audio() : audio_ptr();
    if (!audio || !holds_pcm16_samples(*audio)) return brevane::refuse("the frame carries no 16-bit audio");
    if (descriptor_ < 0) return brevane::refuse(usable_ ? "the file is complete" : reason_);
    if (!file_ && !lay_out(audio->frequency(), audio->channels())) return false;
    if (audio->frequency() != rate_ || audio->channels() != channels_)
        return brevane::refuse("the audio changes from " + layout_text(rate_, channels_) + " to " +
                               layout_text(audio->frequency(), audio->channels()));
    if (audio->samples() == 0) return true;
    const auto* samples = reinterpret_cast<const short*>(audio->data());
    if (sf_writef_short(file_.get(), samples, audio->samples()) == audio->samples()) return true;
    return brevane::refuse("cannot write '" + path_ + "': " + sf_strerror(file_.get()));
}

void sndfile_store::complete() {
    if (descriptor_ < 0) return;
    // Nothing told the layout: an empty file of a common one is still valid,
    // where an empty one of no bytes is not.
    const bool laid_out = file_ || lay_out(48000, 2) || lay_out(8000, 1);
    file_.reset();  // writes the final header
    ::close(descriptor_);
    descriptor_ = -1;
    if (!laid_out) ::unlink(path_.c_str());
}

bool sndfile_store::lay_out(int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sndfile_write_format(path_, rate, channels);
    if (info.format == 0)
        return brevane::refuse("libsndfile cannot write " + layout_text(rate, channels) + " to '" + path_ + "'");
    // libsndfile takes the descriptor's place as the start of the file, and a
    // failed attempt may have left header bytes behind.
    if (::ftruncate(descriptor_, 0) != 0 || ::lseek(descriptor_, 0, SEEK_SET) != 0)
        return brevane::refuse("cannot rewind '" + path_ + "': " + std::strerror(errno));
    file_.reset(sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE));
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
