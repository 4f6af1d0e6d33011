/*
 * Makes test clips with the ffmpeg command and reads back, through ffmpeg and ffprobe, the figures
 * that tests compare with. Commands whose output or outcome matters go through run(). make() keeps
 * its clips in a directory that test processes share, while scratch() is private to one process
 * and removed at exit. The copy functions at the end load whole files, change or join the bytes
 * and write the result to scratch(). Paths are put between single quotes, so none may contain one.
 */
#include "clips.hpp"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace cv = vesk::corvane::cv;

namespace clips {
namespace {

std::string shared_directory() {
    static const std::string directory = [] {
        const std::string made = std::string(CORVANE_TEST_BINARY_DIR) + "/clips";
        std::system(("mkdir -p '" + made + "'").c_str());
        return made;
    }();
    return directory;
}

// Builds the path anew rather than calling scratch(): atexit registers this before the static
// string there is complete, so that string is destroyed before this runs.
void remove_scratch() {
    std::system(("rm -rf '" + std::string(CORVANE_TEST_BINARY_DIR) + "/scratch-" + std::to_string(::getpid()) + "'").c_str());
}

std::string hex(const std::uint8_t digest[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

}  // namespace

bool run(const std::string& command, std::string* out) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[65536];
    // Reads to the end before pclose, so the command can finish writing. Appending with a length
    // keeps zero bytes, which the raw PCM for decode_s16 can contain.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (out) *out = std::move(text);
    return status == 0;
}

const std::string& scratch() {
    static const std::string directory = [] {
        const std::string made = std::string(CORVANE_TEST_BINARY_DIR) + "/scratch-" + std::to_string(::getpid());
        // A process number can come round again, so leftovers of an earlier run under the same one
        // are cleared first.
        std::system(("rm -rf '" + made + "' && mkdir -p '" + made + "'").c_str());
        std::atexit(remove_scratch);
        return made;
    }();
    return directory;
}

std::string make(const std::string& name, const std::string& arguments) {
    // The command is part of the name, so that a changed recipe makes a new clip.
    const std::string file = shared_directory() + "/" + std::to_string(std::hash<std::string>()(arguments) % 100000000) + "-" + name;
    if (std::ifstream(file).good()) return file;
    // Made beside its name and linked to it only if no other test made it
    // meanwhile: a clip another test may have read is never replaced.
    const std::string part = shared_directory() + "/." + std::to_string(::getpid()) + "-" + name;
    const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + part + "' < /dev/null 2>&1";
    const bool made = run(command);
    // link fails when the name exists, where rename would replace it. Its result does not matter:
    // the check below accepts a clip from either process.
    if (made) (void)::link(part.c_str(), file.c_str());
    ::unlink(part.c_str());
    return std::ifstream(file).good() ? file : std::string();
}

bool corvane(const std::string& arguments, std::string* errors, const std::string& environment) {
    const std::string log = scratch() + "/corvane.err";
    // The log is emptied by each run, so it holds this run's messages alone, and the variables
    // apply to the tool only.
    const bool done = run("cd '" + scratch() + "' && " + environment + " '" CORVANE_BIN_DIR "/corvane' " + arguments +
                          " > /dev/null 2> '" + log + "'");
    if (errors) {
        std::ifstream in(log);
        errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return done;
}

std::string probe(const std::string& file, const std::string& stream, const std::string& entry) {
    std::string text;
    // ffprobe has to go through the whole stream to count frames, so that slow pass is asked for
    // only when needed.
    const std::string count = entry == "nb_read_frames" ? " -count_frames" : "";
    run("ffprobe -v error" + count + " -select_streams " + stream + " -show_entries stream=" + entry + " -of csv=p=0 '" + file + "'", &text);
    // The first line: MPEG-TS lists its streams again under each program.
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

std::vector<std::string> frame_md5s(const std::string& file, const std::string& pix_fmt, const std::string& decoding,
                                    int stream) {
    std::string out;
    run("ffmpeg -nostdin -v error " + decoding + " -i '" + file + "' -map 0:v:" + std::to_string(stream) + " -fps_mode passthrough -pix_fmt " + pix_fmt +
            " -f framemd5 - 2>/dev/null",
        &out);
    std::vector<std::string> md5s;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last field of a framemd5 line, after the final blank.
        md5s.push_back(line.substr(line.rfind(' ') + 1));
    }
    return md5s;
}

std::string md5_of(const vesk::tessane::ts::picture_ptr& picture) {
    // This text cannot equal a digest, so comparing a missing picture fails instead of crashing.
    if (!picture || !picture->data()) return "no picture";
    const int channels = picture->format->channels;
    const int component_bytes = picture->format->pixel_format == L"r32g32b32f" ? 4 : 1;
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    // pitch() is taken as a count of components, not bytes, hence the factor in the loop. A float
    // picture 2 wide with 3 channels has rows of 24 bytes.
    const std::size_t row = static_cast<std::size_t>(picture->width()) * channels * component_bytes;
    for (int y = 0; y < picture->height(); ++y)
        av_md5_update(md5, picture->data() + static_cast<std::ptrdiff_t>(y) * picture->pitch() * component_bytes, row);
    std::uint8_t digest[16];
    av_md5_final(md5, digest);
    av_free(md5);
    return hex(digest);
}

sound decode_s16(const std::string& file, int stream) {
    sound result;
    std::string figures;
    const std::string which = "a:" + std::to_string(stream);
    run("ffprobe -v error -select_streams " + which + " -show_entries stream=sample_rate,channels -of csv=p=0 '" + file + "'",
        &figures);
    // A line such as 48000,2 fills both; with no such stream nothing is read and they stay 0.
    std::sscanf(figures.c_str(), "%d,%d", &result.rate, &result.channels);
    std::string bytes;
    run("ffmpeg -nostdin -v error -i '" + file + "' -map 0:" + which + " -f s16le - 2>/dev/null", &bytes);
    // An odd last byte is dropped: 5 bytes make 2 samples. The bytes are then copied as they are,
    // which suits a little-endian host.
    result.samples.resize(bytes.size() / 2);
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.begin() + result.samples.size() * 2, reinterpret_cast<char*>(result.samples.data()));
    return result;
}

double start_time(const std::string& file, const std::string& stream) {
    std::string text;
    run("ffprobe -v error -select_streams " + stream + " -show_entries stream=start_time -of csv=p=0 '" + file + "'", &text);
    // Text that is no number, such as N/A, reads as 0.
    return std::atof(text.c_str());
}

std::vector<std::int16_t> samples_of(const cv::frame_ptr& frame) {
    const cv::audio_ptr audio = frame ? frame->get_audio() : cv::audio_ptr();
    if (!audio || audio->size() <= 0) return {};
    const auto* first = reinterpret_cast<const std::int16_t*>(audio->data());
    // samples() counts per channel, so 1920 of them on 2 channels make 3840 values.
    return std::vector<std::int16_t>(first, first + static_cast<std::size_t>(audio->samples()) * audio->channels());
}

namespace {

std::string content_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string scratch_file(const std::string& name, const std::string& content) {
    const std::string copy = scratch() + "/" + name;
    // The temporary stream closes at the end of this statement, so the copy is written out before
    // its path is returned.
    std::ofstream(copy, std::ios::binary) << content;
    return copy;
}

}  // namespace

std::string truncated_copy(const std::string& file, const std::string& name, double fraction) {
    std::string content = content_of(file);
    content.resize(static_cast<std::size_t>(static_cast<double>(content.size()) * fraction));
    return scratch_file(name, content);
}

std::string tail_copy(const std::string& file, const std::string& name, double fraction, std::size_t unit) {
    const std::string content = content_of(file);
    // unit must not be 0. For 1000 bytes, a fraction of 0.5 and a unit of 188, 500 / 188 is 2 and
    // the cut falls at 376.
    const std::size_t cut = static_cast<std::size_t>(static_cast<double>(content.size()) * fraction) / unit * unit;
    return scratch_file(name, content.substr(cut));
}

std::string joined(const std::vector<std::string>& files, const std::string& name) {
    std::string content;
    for (const std::string& file : files) content += content_of(file);
    return scratch_file(name, content);
}

std::string damaged_copy(const std::string& file, const std::string& name, double fraction, std::size_t count) {
    std::string content = content_of(file);
    const std::size_t from = static_cast<std::size_t>(static_cast<double>(content.size()) * fraction);
    // Inverting changes each byte it touches, 0x47 to 0xB8, and keeps the length; a count past the
    // end stops there.
    for (std::size_t i = from; i < from + count && i < content.size(); ++i) content[i] = static_cast<char>(~content[i]);
    return scratch_file(name, content);
}

}  // namespace clips
