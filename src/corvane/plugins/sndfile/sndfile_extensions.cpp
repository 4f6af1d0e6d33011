// Prints the manifest's pattern lists for the libsndfile this module is built
// against, run once when the build is configured: two lines, the extensions
// it reads and writes, and those it only reads. An
// extension counts as written only when a short file of it is truly written
// here, since the library lists formats (MPEG layer II, ...) that it cannot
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
    return sf_close(file) == 0 && written;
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
        (writes_here(format.extension) ? both : reads_only).push_back(format.extension);
    }
    print_line(both);
    print_line(reads_only);
    return 0;
}
