// Prints the manifest's accepts list (".wav .flac ...") for the libsndfile
// this module is built against; run once when the build is configured.
#include "sndfile_formats.hpp"

#include <cstdio>
#include <set>
#include <string>

int main() {
    std::set<std::string> printed;
    for (const auto& format : vesk::corvane::cv::sndfile_formats())
        if (printed.insert(format.extension).second) std::printf(".%s ", format.extension.c_str());
    std::printf("\n");
    return 0;
}
