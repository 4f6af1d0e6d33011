#include "template_store.hpp"

#include "ppm_writer.hpp"
#include "tessane/convert.hpp"

#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {

bool template_store::push(frame_ptr frame) {
    const picture_ptr source = frame ? frame->get_image() : picture_ptr();
    if (!source) return false;
    // convert answers an r8g8b8 source with itself, so this costs no copy.
    const picture_ptr rgb = tessane::ts::convert(source, L"r8g8b8", 0);
    if (!rgb || !ppm_writable(*rgb)) return false;
    const bool written = write_ppm(stdout, *rgb);
    return std::fflush(stdout) == 0 && written;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
