// libFuzzer target for the sndfile input's reading: any bytes, opened through
// libsndfile's virtual I/O and read frame by frame by the same reader the
// input uses for files. The last byte picks the frame rate, so that the span
// arithmetic meets rates it does not divide.
#include "sndfile_memory.hpp"
#include "sndfile_reader.hpp"
#include "sndfile_uri.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv = vesk::corvane::cv;

namespace {

// A broken promise of the reader is a finding, like a crash.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads frame k and checks it against the reader's own figures; answers its samples.
std::int64_t read_checked(cv::sndfile_reader& reader, int frame, std::vector<short>& buffer) {
    const int samples = reader.samples_in(frame);
    const std::int64_t longest = (std::int64_t{reader.rate()} + reader.fps() - 1) / reader.fps();
    require(samples >= 1 && samples <= longest);
    buffer.assign(static_cast<std::size_t>(samples) * static_cast<std::size_t>(reader.channels()), 0x5a5a);
    const int got = reader.read(frame, cv::sample_type::pcm16, buffer.data());
    require(got >= 0 && got <= samples);
    return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fps = size > 0 ? 1 + data[size - 1] % 100 : cv::sndfile_default_fps;
    cv::sndfile_memory memory(data, size);
    SF_INFO info{};
    cv::sndfile_handle file = memory.open(info);
    std::unique_ptr<cv::sndfile_reader> reader = cv::sndfile_reader::open(std::move(file), info, fps);
    if (!reader) return 0;

    require(reader->channels() >= 1 && reader->rate() >= reader->fps());
    require((reader->frames() == 0) == (reader->samples() == 0));
    require(reader->samples_in(-1) == 0 && reader->samples_in(reader->frames()) == 0);

    // The first frames in order, then the last and the middle: sequential
    // reads, a seek forward and a seek back, within a bounded budget.
    std::vector<short> buffer;
    std::int64_t budget = std::int64_t{1} << 20;
    const int frames = reader->frames();
    for (int k = 0; k < std::min(frames, 16) && budget > 0; ++k) budget -= read_checked(*reader, k, buffer);
    if (frames > 0 && budget > 0) budget -= read_checked(*reader, frames - 1, buffer);
    if (frames > 0 && budget > 0) read_checked(*reader, frames / 2, buffer);

    // The frames tile the file: their spans add up to its length.
    if (frames <= 100000) {
        std::int64_t total = 0;
        for (int k = 0; k < frames; ++k) total += reader->samples_in(k);
        require(total == reader->samples());
    }
    return 0;
}
