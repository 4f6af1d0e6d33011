/*
 * Serves a sound file as numbered frames, each with the samples of its time span. open goes from
 * the URI to a descriptor, through a buffered file to a libsndfile handle, and on to a reader that
 * checks the header; a failure on the way gives an empty pointer. fetch then builds the frame for
 * the current position and has read_block fill its samples from the reader. The sample request is
 * looked up at each fetch, so a change of format holds from the next frame on.
 */
#include "sndfile_input.hpp"

#include "sndfile_buffered_file.hpp"
#include "sndfile_formats.hpp"
#include "sndfile_tags.hpp"
#include "sndfile_uri.hpp"

#include "brevane/refusal.hpp"

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Frames come from seeking, and opening a FIFO or a device could block.
bool is_regular_file(const brevane::string& path) {
    // stat follows symbolic links, so a link to a regular file passes.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return brevane::refuse("cannot open '" + path + "': " + std::strerror(errno));
    return S_ISREG(status.st_mode) || brevane::refuse("'" + path + "' is not a regular file");
}

}  // namespace

input_ptr sndfile_input::open(const brevane::wstring& uri) {
    const int fps = sndfile_fps(uri);
    const brevane::string path = sndfile_path(uri);
    sample_request request;
    // The request in the URI is judged first, so a bad one ends here without touching the disk.
    if (!sndfile_sample_request(uri, request) || !is_regular_file(path)) return {};
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        brevane::set_refusal("cannot open '" + path + "': " + std::strerror(errno));
        return {};
    }
    SF_INFO info{};
    // The buffered file owns the descriptor from here on. The temporary pointer to it dies with
    // this statement; the handle keeps the object alive, and if libsndfile refuses the file the
    // descriptor is closed with it.
    sndfile_handle file = sndfile_buffered_file::over(descriptor, true)->open(SFM_READ, info);
    // Tags have to be read before the handle is moved into the reader. An empty handle is passed
    // on all the same, because sndfile_reader::open records libsndfile's reason.
    media_tags tags = file ? read_sndfile_tags(file.get()) : media_tags{};
    // A bad fps is told with the file's rate, so the file is opened first.
    std::unique_ptr<sndfile_reader> reader = sndfile_reader::open(std::move(file), info, fps);
    if (!reader) return {};
    // The constructor is private, so make_shared could not call it.
    return input_ptr(new sndfile_input(uri, std::move(reader), request, std::move(tags)));
}

sndfile_input::sndfile_input(const brevane::wstring& uri, std::unique_ptr<sndfile_reader> reader, sample_request request,
                             media_tags tags)
    : uri_(uri), reader_(std::move(reader)), request_(request), tags_(std::move(tags)) {}

bool sndfile_input::set_sample_format(const std::wstring& name) {
    // Parsed into a local first, so that a bad name leaves the earlier format in force.
    sample_request request;
    if (!parse_sample_request(brevane::to_string(name), request))
        return brevane::refuse("sample format must be native, pcm16, pcm32 or float32, not '" + brevane::to_string(name) + "'");
    request_ = request;
    return true;
}

// Names the type really delivered: after "native", a 24-bit file answers with the name of pcm32.
std::wstring sndfile_input::get_sample_format() const { return sample_type_name(delivered()); }

const brevane::wstring sndfile_input::get_mime_type() const { return sndfile_mime_type(reader_->format()); }

void sndfile_input::get_fps(int& numerator, int& denominator) const {
    numerator = reader_->fps();
    denominator = 1;
}

void sndfile_input::get_sar(int& numerator, int& denominator) const {
    numerator = 1;
    denominator = 1;
}

property_list sndfile_input::properties() const {
    const int format = reader_->format();
    property_list list;
    // Drops empty values, so a property the format has no name for is absent rather than blank.
    const auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) list.push_back({key, value});
    };
    add("container", sndfile_container_name(format));
    add("audio.codec", sndfile_codec_name(format));
    add("audio.sample_rate", std::to_string(reader_->rate()));
    add("audio.channels", std::to_string(reader_->channels()));
    add("audio.samples", std::to_string(reader_->samples()));
    add("audio.sample_format", sndfile_sample_format(format));
    append_tag_properties(list, tags_);
    return list;
}

frame_ptr sndfile_input::fetch() {
    const frame_ptr frame = recycler_.frame();
    int sar_numerator = 1, sar_denominator = 1;
    get_sar(sar_numerator, sar_denominator);
    frame->set_sar(sar_numerator, sar_denominator);
    const int position = get_position();
    // At 25 fps, frame 50 starts at 2.0 s and lasts 0.04 s.
    const double rate = fps();
    frame->set_pts(position / rate);
    frame->set_duration(1.0 / rate);
    frame->set_position(position);
    const audio_ptr audio = read_block(frame, position);
    if (!audio) return {};
    frame->set_audio(audio);
    return frame;
}

audio_ptr sndfile_input::read_block(const frame_ptr& carrier, int frame) {
    // The count varies where the rate is no multiple of fps: at 44100 Hz and 24 fps, frame 0 has
    // 1837 samples and frame 1 has 1838. Outside the file it is 0, and the block is returned
    // without a read.
    const int samples = reader_->samples_in(frame);
    const sample_type type = delivered();
    // The block is read straight into the bytes the frame will carry.
    const audio_ptr block =
        recycler_.block(carrier, type, reader_->rate(), reader_->channels(), samples, reader_->significant_bits());
    // The reader bounds a frame's bytes far below the int range; a pool that
    // gave nothing leaves a block without samples.
    if (samples > 0 && block->size() == samples * reader_->channels() * sample_width(type)) {
        // The size test above keeps this read inside the block: 1837 stereo pcm16 samples need
        // exactly 7348 bytes.
        const int got = reader_->read(frame, type, block->data());
        // A file that shrank while open, or fails inside its samples: the
        // frame is not made, rather than padded with silence.
        if (got < samples) {
            brevane::set_refusal("'" + brevane::to_string(uri_) + "' gave " + std::to_string(got) + " of the " +
                                 std::to_string(samples) + " samples of frame " + std::to_string(frame) +
                                 ": the file ends early or cannot be read");
            // Null makes fetch give no frame, whereas an empty block is still attached to one.
            return {};
        }
    }
    return block;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
