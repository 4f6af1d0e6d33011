#include "template_store.hpp"

#include "tessane/pnm_writer.hpp"

#include <cstdio>

namespace vesk {
namespace corvane {
namespace cv {

bool template_store::push(frame_ptr frame) {
    const picture_ptr source = frame ? frame->get_image() : picture_ptr();
    if (!source) return false;
    // A picture that does not convert to r8g8b8, or has no usable rows, writes nothing.
    const bool written = tessane::ts::write_pnm(stdout, source, tessane::ts::pnm_type::pixmap);
    return std::fflush(stdout) == 0 && written;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
