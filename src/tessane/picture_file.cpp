/*
 * Writes encoded pictures to files and prepares pictures for the encoders. The stream form wraps
 * the descriptor form, so both share one route by which a file is either completed or given up.
 * Failures answer false or an empty pointer, with the reason recorded as a refusal.
 */
#include "tessane/picture_file.hpp"

#include "brevane/refusal.hpp"
#include "brevane/pending_files.hpp"
#include "brevane/replacing_file.hpp"
#include "brevane/string.hpp"
#include "tessane/convert.hpp"
#include "tessane/pixel_rows.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vesk {
namespace tessane {
namespace ts {

bool write_picture_file(const std::string& file, const std::function<bool(int descriptor)>& encode) {
    // With a pending set captured, the file is opened in that set and handed back to it as written
    // or dropped, instead of being committed here.
    if (brevane::pending_files* pending = brevane::pending_files::captured()) {
        brevane::replacing_file* output = pending->open(file);
        if (!output) return false;
        if (encode(output->descriptor())) return pending->written(output);
        // A reason already recorded, such as the encoder's own, is more exact and is kept.
        if (brevane::last_refusal().empty()) brevane::set_refusal("cannot write '" + file + "'");
        pending->drop(output);
        return false;
    }
    brevane::replacing_file output;
    if (!output.open(file)) return false;
    if (!encode(output.descriptor())) {
        if (brevane::last_refusal().empty()) brevane::set_refusal("cannot write '" + file + "'");
        return false;
    }
    // Reached only after encode answered true, so a half-written file is not committed.
    return output.commit();
}

bool write_picture_stream(const std::string& file, const std::function<bool(std::FILE* out)>& encode) {
    return write_picture_file(file, [&](int descriptor) {
        // The stream gets a descriptor of its own, so closing it leaves the file's open.
        const int own = ::dup(descriptor);
        std::FILE* out = own >= 0 ? ::fdopen(own, "wb") : nullptr;
        if (out == nullptr) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            if (own >= 0) ::close(own);
            return brevane::refuse("cannot write '" + file + "': " + std::strerror(error));
        }
        // A 256 KiB buffer: big pictures go out in few system calls.
        std::setvbuf(out, nullptr, _IOFBF, 256 * 1024);
        const bool encoded = encode(out);
        // Clearing errno lets the value read after fflush speak for the flush, and it is saved
        // before fclose can change it. If it is still 0 when the flush or close fails, EIO is
        // reported.
        errno = 0;
        const bool flushed = std::fflush(out) == 0;
        const int error = errno;
        const bool closed = std::fclose(out) == 0;
        // Tested only after the close, so a failed encode still releases the stream and its
        // descriptor.
        if (!encoded) return false;
        if (!flushed || !closed)
            return brevane::refuse("cannot write '" + file + "': " + std::strerror(error != 0 ? error : EIO));
        return true;
    });
}

picture_ptr picture_to_write(const picture_ptr& source, const std::wstring& pixel_format) {
    if (!source || !source->format) {
        brevane::set_refusal("no picture to write");
        return {};
    }
    // May be the source itself when the format already matches, so encoders must only read it.
    picture_ptr converted = convert(source, pixel_format, 0);
    if (!converted) {
        brevane::set_refusal("pictures of format " + brevane::to_string(source->format->pixel_format) +
                             " do not convert to " + brevane::to_string(pixel_format));
        return {};
    }
    const picture& p = *converted;
    if (p.width() <= 0 || p.height() <= 0) {
        brevane::set_refusal("a picture of " + std::to_string(p.width()) + " x " + std::to_string(p.height()) +
                             " pixels has nothing to write");
        return {};
    }
    // convert returns a matching source without checking its rows, so they are checked here. The
    // pitch must also cover a full row: 5 pixels of 3 channels need at least 15.
    if (!rows_inside_buffer(p) || p.pitch() < std::int64_t{p.width()} * p.format->channels) {
        brevane::set_refusal("the picture's rows lie outside its buffer");
        return {};
    }
    return converted;
}

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
