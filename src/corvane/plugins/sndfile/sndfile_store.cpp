/*
 * Encodes pushed audio through libsndfile into an output file that replaces the target only once
 * it is finished. The constructor settles path, tags, depth and output; the first readable block,
 * from the sample or a push, then goes through lay_out, which opens the encoder and fixes rate,
 * channels and sample type. Each push hands its samples to write, which converts them where the
 * file's type differs. open_ holds while blocks are accepted; complete and fail_writing both clear
 * it, and the encoder is closed before the output is committed or discarded.
 */
#include "sndfile_store.hpp"

#include "sndfile_buffered_file.hpp"
#include "sndfile_formats.hpp"
#include "sndfile_tags.hpp"
#include "sndfile_uri.hpp"

#include "brevane/refusal.hpp"
#include "corvane/cv/sample_conversion.hpp"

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

// The PCM subtype that keeps a block's samples as they are.
int depth_of(const audio_block& block) {
    sample_type type = sample_type::pcm16;
    sample_type_of(block, type);
    if (type == sample_type::float32) return SF_FORMAT_FLOAT;
    if (type == sample_type::pcm16) return SF_FORMAT_PCM_16;
    const int bits = significant_bits_of(block);
    // 17 to 24 significant bits share one subtype, so a 20-bit block gets a 24-bit file and loses
    // nothing.
    return bits <= 16 ? SF_FORMAT_PCM_16 : bits <= 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32;
}

// The trailing space lets the text stand directly before layout_text in a refusal.
const char* depth_text(int depth) {
    switch (depth) {
        case SF_FORMAT_PCM_24: return "24-bit ";
        case SF_FORMAT_PCM_32: return "32-bit ";
        case SF_FORMAT_FLOAT: return "float ";
        default: return "16-bit ";
    }
}

std::string layout_text(int rate, int channels) {
    return std::to_string(rate) + " Hz " + (channels == 1 ? std::string("mono") : std::to_string(channels) + " channels");
}

}  // namespace

sndfile_store::sndfile_store(const brevane::wstring& uri, const frame_ptr& sample)
    : path_(sndfile_path(uri)), uri_(brevane::to_string(uri)) {
    tags_ = with_query_tags({}, uri_);
    // The options and the format are checked before files_.open, so a URI refused here leaves no
    // new file behind.
    if (!sndfile_bits_request(uri, forced_depth_)) {
        reason_ = brevane::last_refusal();
        return;
    }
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
    // A sample without a readable block is no failure: the layout then waits for the first push.
    // If lay_out refuses, its reason is kept for init and the output is dropped, so a later
    // complete returns at once.
    if (audio && readable_block(*audio) && !lay_out(audio.get(), audio->frequency(), audio->channels())) {
        reason_ = brevane::last_refusal();
        usable_ = open_ = false;
        file_.reset();
        files_.discard();
        output_ = nullptr;
    }
}

sndfile_store::~sndfile_store() = default;

bool sndfile_store::init() { return usable_ || brevane::refuse(reason_); }

bool sndfile_store::set_tags(const media_tags& tags) {
    if (written_) return brevane::refuse("'" + path_ + "' has samples written already; its tags are set before");
    // Built from the given tags and the URI's, not from the earlier tags_, so a second call does
    // not add to the first. Before the layout they just wait here for lay_out to write them.
    tags_ = with_query_tags(tags, uri_);
    if (file_) write_sndfile_tags(file_.get(), tags_);
    return true;
}

bool sndfile_store::push(frame_ptr frame) {
    const audio_ptr audio = frame ? frame->get_audio() : audio_ptr();
    if (!audio) return brevane::refuse("the frame carries no audio");
    if (!readable_block(*audio)) return false;
    // Must come before lay_out: file_ is also empty after complete or a failure, and a late block
    // would otherwise start a new layout on an output that is finished or gone.
    if (!open_) return brevane::refuse(reason_.empty() ? "the file is complete" : reason_);
    if (!file_ && !lay_out(audio.get(), audio->frequency(), audio->channels())) return false;
    if (audio->frequency() != rate_ || audio->channels() != channels_)
        return brevane::refuse("the audio changes from " + layout_text(rate_, channels_) + " to " +
                               layout_text(audio->frequency(), audio->channels()));
    // An empty block can still lay the file out, but it leaves written_ false, so tags may still
    // be set after it.
    if (audio->samples() == 0) return true;
    // Cleared so that a failure below does not report the error of some earlier call.
    errno = 0;
    written_ = true;
    if (write(*audio)) return true;
    return fail_writing(buffered_ && buffered_->error() != 0 ? buffered_->error() : errno);
}

bool sndfile_store::write(const audio_block& block) {
    sample_type type = sample_type::pcm16;
    sample_type_of(block, type);
    const void* samples = block.data();
    const std::size_t values = static_cast<std::size_t>(block.samples()) * static_cast<std::size_t>(block.channels());
    // libsndfile would truncate 32 bits to 24 and scale floats to integers by
    // 32767; the conversions of our own round and clip.
    const bool convert = fixed_type_ && (type != file_type_ || (type == sample_type::pcm32 && significant_bits_of(block) > file_bits_));
    // Equal types still convert when a pcm32 block has more bits than the file: 32 bits into a
    // 24-bit file do, 20 bits go as they are.
    if (convert) {
        // Sized in bytes over all channels: 1024 stereo sample frames are 2048 values, so 8192
        // bytes as pcm32.
        converted_.resize(values * static_cast<std::size_t>(sample_width(file_type_)));
        convert_samples(block.data(), type, converted_.data(), file_type_, values, file_bits_);
        samples = converted_.data();
        type = file_type_;
    }
    const sf_count_t frames = block.samples();
    switch (type) {
        // The writef calls count sample frames, not values; a smaller count than asked for means
        // the write failed.
        case sample_type::pcm32: return sf_writef_int(file_.get(), static_cast<const int*>(samples), frames) == frames;
        case sample_type::float32: return sf_writef_float(file_.get(), static_cast<const float*>(samples), frames) == frames;
        case sample_type::pcm16: break;
    }
    return sf_writef_short(file_.get(), static_cast<const short*>(samples), frames) == frames;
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
    if (!file_ && !lay_out(nullptr, 48000, 2) && !lay_out(nullptr, 8000, 1)) {
        files_.discard();
        output_ = nullptr;
        return;
    }
    errno = 0;
    // Released rather than reset, so that the result of closing can be checked.
    const int closed = sf_close(file_.release());  // writes the final header
    // The flush has to follow sf_close, whose last header bytes still go through the buffer.
    if (closed != 0 || (buffered_ && !buffered_->flush())) {
        // Read before discard, whose own system calls may change errno.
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
    // The text is built while file_ is still open, because sf_strerror needs the handle for its
    // reason.
    reason_ = "cannot write '" + path_ + "': " + (error != 0 ? std::strerror(error) : sf_strerror(file_.get()));
    open_ = false;
    write_failed_ = true;
    file_.reset();
    files_.discard();
    output_ = nullptr;
    return brevane::refuse(reason_);
}

bool sndfile_store::lay_out(const audio_block* first, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // The URI's depth wins over the block's; with neither, as when complete lays out an empty
    // file, it is 16 bits.
    const int depth = forced_depth_ != 0 ? forced_depth_ : first ? depth_of(*first) : SF_FORMAT_PCM_16;
    info.format = sndfile_write_format(path_, rate, channels, depth, forced_depth_ != 0);
    if (info.format == 0)
        return brevane::refuse("libsndfile cannot write " + std::string(forced_depth_ != 0 ? depth_text(depth) : "") +
                               layout_text(rate, channels) + " to '" + path_ + "'");
    const int descriptor = output_->descriptor();
    // libsndfile takes the descriptor's place as the start of the file, and a
    // failed attempt may have left header bytes behind. A FIFO or a device has
    // no place to go back to.
    if (!output_->in_place() && (::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0))
        return brevane::refuse("cannot rewind '" + path_ + "': " + std::strerror(errno));
    // A file is written through a buffer; a FIFO or a device as libsndfile
    // writes a stream.
    if (output_->in_place()) {
        // An empty buffered_ is how push and complete know to take errors from errno alone.
        // SF_FALSE keeps sf_close from closing the descriptor, which belongs to output_.
        buffered_.reset();
        file_.reset(sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE));
    } else {
        buffered_ = sndfile_buffered_file::over(descriptor, false);
        file_ = buffered_->open(SFM_WRITE, info);
    }
    // There is no handle to ask here; sf_strerror(nullptr) gives the reason the last open failed.
    if (!file_)
        return brevane::refuse("libsndfile cannot write " + layout_text(rate, channels) + " to '" + path_ +
                               "': " + sf_strerror(nullptr));
    write_sndfile_tags(file_.get(), tags_);
    rate_ = rate;
    channels_ = channels;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    fixed_type_ = true;
    // Matters for pcm32 files: at 32 no block has more bits than the file, and only the 24-bit
    // case below narrows it.
    file_bits_ = 32;
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16: file_type_ = sample_type::pcm16; break;
        case SF_FORMAT_PCM_24: file_type_ = sample_type::pcm32, file_bits_ = 24; break;
        case SF_FORMAT_PCM_32: file_type_ = sample_type::pcm32; break;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: file_type_ = sample_type::float32; break;
        // Any other subtype, such as Vorbis, takes each block in the block's own type.
        default: fixed_type_ = false; break;
    }
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
