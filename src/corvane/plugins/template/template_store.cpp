#include "template_store.hpp"

#include "ppm_writer.hpp"
#include "brevane/refusal.hpp"
#include "brevane/string.hpp"
#include "tessane/convert.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

bool template_store::push(frame_ptr frame) {
    const picture_ptr source = frame ? frame->get_image() : picture_ptr();
    if (!source) return brevane::refuse("the frame has no picture");
    // convert answers an r8g8b8 source with itself, so this costs no copy.
    const picture_ptr rgb = tessane::ts::convert(source, L"r8g8b8", 0);
    if (!rgb)
        return brevane::refuse(source->format ? "a " + brevane::to_string(source->format->pixel_format) +
                                                    " picture does not convert to r8g8b8"
                                              : std::string("the picture has no surface"));
    if (!ppm_writable(*rgb)) return brevane::refuse("the picture has no pixel data");
    const bool written = write_ppm(stdout, *rgb);
    if (std::fflush(stdout) == 0 && written) return true;
    return brevane::refuse(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
