// Prints the manifest's pattern lists for the libsndfile this module is built
// against, run once when the build is configured: two lines, the extensions
// it reads and writes, and those it only reads. An
// extension counts as written only when a short file of it is truly written
// and read back here, since the library lists formats (MPEG layer II, ...) that it cannot
// encode in this build. MPEG layer II is left out altogether: its encoders
// write no length, and the input refuses a stream of unknown length, so such
// files go to a module that reads them.
#include "sndfile_formats.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// A format counts as written only when the file reads back as the input
// reads it, seeking included: libsndfile writes some (Sound Designer II, XI)
// that it then cannot read or seek in.
bool reads_back(const std::string& path, sf_count_t frames) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    std::vector<short> samples(static_cast<std::size_t>(frames * info.channels));
    const bool read = info.frames == frames && info.seekable && sf_seek(file, frames / 2, SEEK_SET) == frames / 2 &&
                      sf_seek(file, 0, SEEK_SET) == 0 && sf_readf_short(file, samples.data(), frames) == frames;
    sf_close(file);
    return read;
}

bool writes_at(const std::string& path, int rate, int channels) {
    const int format = vesk::corvane::cv::sndfile_write_format(path, rate, channels, SF_FORMAT_PCM_16);
    if (format == 0) return false;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<short> samples(static_cast<std::size_t>(rate / 10 * channels), 1000);
    const bool written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                         static_cast<sf_count_t>(samples.size());
    if (sf_close(file) != 0 || !written) return false;
    return reads_back(path, rate / 10);
}

// Some formats take only some rates (Opus) or only mono (telephony ones).
bool writes_here(const std::string& extension) {
    char directory[] = "/tmp/sndfile-extensions-XXXXXX";
    if (mkdtemp(directory) == nullptr) return false;
    const std::string path = std::string(directory) + "/probe." + extension;
    const bool written = writes_at(path, 48000, 2) || writes_at(path, 44100, 2) || writes_at(path, 8000, 1);
    unlink(path.c_str());
    rmdir(directory);
    return written;
}

void print_line(const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) std::printf(".%s ", extension.c_str());
    std::printf("\n");
}

}  // namespace

int main() {
    std::set<std::string> seen;
    std::vector<std::string> both, reads_only;
    for (const auto& format : vesk::corvane::cv::sndfile_formats()) {
        if (!seen.insert(format.extension).second) continue;
        if (format.major == SF_FORMAT_MPEG && format.subtype == SF_FORMAT_MPEG_LAYER_II) continue;
        // Sound Designer II keeps its header in a resource fork, which the
        // store's own buffered file cannot give it: what it wrote would not read back.
        const bool written = format.major != SF_FORMAT_SD2 && writes_here(format.extension);
        (written ? both : reads_only).push_back(format.extension);
    }
    print_line(both);
    print_line(reads_only);
    return 0;
}
