/*
 * Runs sox and the corvane tool through the shell in a scratch directory, and reads the results
 * back with libsndfile or as plain bytes. The directory comes into being on the first call of
 * scratch(), which path(), the command runners and the search for leftovers all go through, so
 * tests need no setup step. Failures come back as values (false, -1 or something empty) for the
 * test to assert on. The last functions build audio frames and move them between inputs and
 * stores.
 */
#include "sound_files.hpp"

#include "new_files.hpp"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cv = vesk::corvane::cv;

namespace sound_files {

namespace {

// The process id keeps test processes running at once apart. It is read at each call, so a forked
// child would get another name here, while scratch() keeps the one it formed first.
std::string scratch_name() { return std::string(CORVANE_TEST_BINARY_DIR) + "/scratch-" + std::to_string(::getpid()); }

// Uses scratch_name() because scratch() calls this while initialising its static, and must not be
// re-entered then.
void remove_scratch() { std::system(("rm -rf '" + scratch_name() + "'").c_str()); }

}  // namespace

const std::string& scratch() {
    static const std::string directory = [] {
        remove_scratch();
        std::system(("mkdir -p '" + scratch_name() + "'").c_str());
        // Registered before the static string is complete, so at exit the string is destroyed
        // first and the handler must not use it.
        std::atexit(remove_scratch);
        return scratch_name();
    }();
    return directory;
}

std::string path(const std::string& name) { return scratch() + "/" + name; }

bool sox(const std::string& arguments) {
    const std::string command = "cd '" + scratch() + "' && sox -q " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

run_result corvane(const std::string& arguments, const std::string& environment) {
    const std::string errors = path("corvane.err");
    // The environment text stands unquoted before the program, so it can be an assignment or a
    // whole shell command such as "ulimit -f 256 &&".
    const std::string command = "cd '" + scratch() + "' && " + environment + " '" CORVANE_BIN_DIR "/corvane' " +
                                arguments + " > /dev/null 2> '" + errors + "'";
    const int status = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

sound read(const std::string& file) {
    sound result;
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &result.info);
    if (handle == nullptr) {
        result.info = SF_INFO{};
        return result;
    }
    result.samples.resize(static_cast<std::size_t>(result.info.frames * result.info.channels));
    const sf_count_t got = sf_readf_short(handle, result.samples.data(), result.info.frames);
    // Shrinks to the frames really read; info.frames keeps the header's figure, so the two can
    // differ for a cut file.
    result.samples.resize(static_cast<std::size_t>(got * result.info.channels));
    sf_close(handle);
    return result;
}

void write_bytes(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

void truncate_copy(const std::string& from, const std::string& to, long bytes) {
    std::ifstream in(from, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A length beyond the source's size pads the copy with zero bytes.
    content.resize(static_cast<std::size_t>(bytes));
    write_bytes(to, content);
}

long file_size(const std::string& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

std::string file_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> leftover_files() {
    std::vector<std::string> found;
    DIR* directory = ::opendir(scratch().c_str());
    if (directory == nullptr) return found;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // ".a.part" counts, but a bare ".part" does not.
        if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(name);
    }
    ::closedir(directory);
    return found;
}

bool writes_new_file(pid_t process) { return test_support::writes_new_file(process, scratch()); }

cv::frame_ptr audio_frame(int rate, int channels, int samples, short first) {
    cv::pcm16_block block(rate, channels, samples);
    auto* values = reinterpret_cast<short*>(block.data());
    // The count runs across interleaved channels: stereo from 0 gives 0 and 1 for the first sample
    // pair, 2 and 3 for the next.
    for (int i = 0; i < samples * channels; ++i) values[i] = static_cast<short>(first + i);
    cv::frame_ptr frame(new cv::frame_type);
    frame->set_audio(cv::audio_ptr(new cv::audio_block(block)));
    return frame;
}

bool push_all(cv::input_type& input, cv::store_type& store) {
    bool all = true;
    for (int frame = 0; frame < input.get_frames(); ++frame) {
        input.seek(frame, false);
        // push() stands before && so that frames after a refusal are still pushed.
        all = store.push(input.fetch()) && all;
    }
    return all;
}

std::vector<short> block_samples(cv::input_type& input) {
    const cv::audio_ptr audio = input.fetch()->get_audio();
    if (!audio) return {};
    const auto* values = reinterpret_cast<const short*>(audio->data());
    // samples() counts per channel, hence the multiplication.
    return std::vector<short>(values, values + static_cast<std::ptrdiff_t>(audio->samples()) * audio->channels());
}

}  // namespace sound_files
