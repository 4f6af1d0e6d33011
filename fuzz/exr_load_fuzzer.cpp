// libFuzzer target: every input is written to a file and read by the exr
// module's reader. A picture that comes back is read whole, so that a size
// that does not match the pixels written shows up under AddressSanitizer.
#include "tessane/plugins/exr/exr_reader.hpp"
#include "fuzz_input_file.hpp"
#include "brevane/refusal.hpp"
#include "tessane/picture_limit.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& input_file() { return fuzz_support::input_file(".exr"); }

void write_input(const std::uint8_t* data, std::size_t size) { fuzz_support::write_input_file(input_file(), data, size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures of up to 64 MiB: a file that announces more is refused before
    // anything is allocated, as a server that lowers the limit would have it.
    vesk::tessane::ts::set_max_picture_bytes(64 << 20);
    write_input(data, size);
    vesk::brevane::clear_refusal();
    const vesk::tessane::ts::picture_ptr picture = vesk::tessane::plugins::EXR::read_exr(input_file());
    if (!picture) {
        if (vesk::brevane::last_refusal().empty()) std::abort();
        return 0;
    }
    const int width = picture->width(), height = picture->height();
    if (width <= 0 || height <= 0 || picture->pitch() < 3 * width ||
        picture->size() < std::int64_t{picture->pitch()} * height * 4)
        std::abort();
    volatile float sum = 0;
    const float* floats = reinterpret_cast<const float*>(picture->data());
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i) sum = sum + floats[static_cast<std::ptrdiff_t>(y) * picture->pitch() + i];
    return 0;
}
