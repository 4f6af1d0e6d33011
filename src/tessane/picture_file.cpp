#include "tessane/picture_file.hpp"

#include "brevane/refusal.hpp"
#include "brevane/replacing_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace tessane {
namespace ts {

bool write_picture_file(const std::string& file, const std::function<bool(int descriptor)>& encode) {
    brevane::replacing_file output;
    if (!output.open(file)) return false;
    if (!encode(output.descriptor())) {
        if (brevane::last_refusal().empty()) brevane::set_refusal("cannot write '" + file + "'");
        return false;
    }
    return output.commit();
}

bool write_picture_stream(const std::string& file, const std::function<bool(std::FILE* out)>& encode) {
    return write_picture_file(file, [&](int descriptor) {
        // The stream gets a descriptor of its own, so closing it leaves the file's open.
        const int own = ::dup(descriptor);
        std::FILE* out = own >= 0 ? ::fdopen(own, "wb") : nullptr;
        if (out == nullptr) {
            const int error = errno;
            if (own >= 0) ::close(own);
            return brevane::refuse("cannot write '" + file + "': " + std::strerror(error));
        }
        // A 256 KiB buffer: big pictures go out in few system calls.
        std::setvbuf(out, nullptr, _IOFBF, 256 * 1024);
        const bool encoded = encode(out);
        errno = 0;
        const bool flushed = std::fflush(out) == 0;
        const int error = errno;
        const bool closed = std::fclose(out) == 0;
        if (!encoded) return false;
        if (!flushed || !closed)
            return brevane::refuse("cannot write '" + file + "': " + std::strerror(error != 0 ? error : EIO));
        return true;
    });
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
