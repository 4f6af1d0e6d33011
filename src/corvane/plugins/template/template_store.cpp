#include "template_store.hpp"

#include "brevane/refusal.hpp"
#include "tessane/pnm_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

bool template_store::push(frame_ptr frame) {
    const picture_ptr source = frame ? frame->get_image() : picture_ptr();
    if (!source) return brevane::refuse("the frame has no picture");
    // The writer records why it wrote nothing: no usable rows, no conversion to r8g8b8.
    if (!tessane::ts::write_pnm(stdout, source, tessane::ts::pnm_type::pixmap)) return false;
    if (std::fflush(stdout) == 0) return true;
    return brevane::refuse(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
