// libFuzzer target: every input is written to a file and loaded by the hdr
// plug-in. A picture that comes back is read whole, so that a size that does
// not match the pixels written shows up under AddressSanitizer.
#include "tessane/plugins/hdr/hdr_plugin.hpp"
#include "fuzz_input_file.hpp"
#include "brevane/refusal.hpp"
#include "tessane/threads.hpp"

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string& input_file() { return fuzz_support::input_file(".hdr"); }

void write_input(const std::uint8_t* data, std::size_t size) { fuzz_support::write_input_file(input_file(), data, size); }

// Every float of every row. Each is a byte times a power of two, so anything
// outside [0, 255 * 2^119] is a float that was never written.
void read_whole_picture(const vesk::tessane::ts::picture& picture) {
    const int width = picture.width();
    const int height = picture.height();
    if (width < 0 || height < 0) std::abort();
    if (width == 0 || height == 0) return;
    const std::int64_t needed = std::int64_t{picture.pitch()} * height * 4;
    if (picture.size() < needed || picture.pitch() < 3 * width) std::abort();
    const float* floats = reinterpret_cast<const float*>(picture.data());
    for (int y = 0; y < height; ++y) {
        const float* row = floats + static_cast<std::ptrdiff_t>(y) * picture.pitch();
        for (int i = 0; i < 3 * width; ++i)
            if (!(row[i] >= 0.0f && row[i] <= 255.0f * 0x1p119f)) std::abort();
    }
}

}  // namespace

// The floats of the rows, padding left out. A picture no pixel wide may be
// declared hundreds of millions of rows high.
std::vector<float> row_floats(const vesk::tessane::ts::picture& picture) {
    std::vector<float> out;
    if (picture.width() == 0) return out;
    const float* floats = reinterpret_cast<const float*>(picture.data());
    for (int y = 0; y < picture.height(); ++y) {
        const float* row = floats + static_cast<std::ptrdiff_t>(y) * picture.pitch();
        out.insert(out.end(), row, row + 3 * picture.width());
    }
    return out;
}

// Loaded on one thread and on two (this build shares out every run-length
// picture): both must refuse for the same reason, or both give the same bits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_input(data, size);
    vesk::tessane::plugins::HDR::HDR_plugin plugin;
    vesk::tessane::ts::set_threads(1);
    vesk::brevane::clear_refusal();
    const vesk::tessane::ts::picture_ptr picture = plugin.load(input_file());
    const std::string reason = vesk::brevane::last_refusal();
    if (picture) read_whole_picture(*picture);
    vesk::tessane::ts::set_threads(2);
    vesk::brevane::clear_refusal();
    const vesk::tessane::ts::picture_ptr threaded = plugin.load(input_file());
    if (static_cast<bool>(picture) != static_cast<bool>(threaded)) std::abort();
    if (!picture && vesk::brevane::last_refusal() != reason) std::abort();
    if (picture) {
        if (threaded->width() != picture->width() || threaded->height() != picture->height()) std::abort();
        const std::vector<float> one = row_floats(*picture), two = row_floats(*threaded);
        if (one.size() != two.size()) std::abort();
        if (!one.empty() && std::memcmp(one.data(), two.data(), one.size() * sizeof(float)) != 0) std::abort();
    }
    return 0;
}
