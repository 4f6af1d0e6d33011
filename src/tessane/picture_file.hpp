#pragma once
// How the image plug-ins write a file: beside the target, put in its place
// only once the encoder finished and every byte reached the disk. A failed
// write leaves the target as it was and no temporary file behind. Under a
// brevane::pending_files::capture (a store writing a frame), the file is
// left with the store, which puts it in place at its complete().
#include "tessane/image.hpp"

#include <cstdio>
#include <functional>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

// Runs encode on a write descriptor for the file (owned here: encode must not
// close it), then replaces the file. False with the reason recorded when
// encode answers false (its own reason stays), or the file cannot be made or
// committed.
bool write_picture_file(const std::string& file, const std::function<bool(int descriptor)>& encode);

// The same through a buffered stdio stream, flushed and checked before the
// file is committed.
bool write_picture_stream(const std::string& file, const std::function<bool(std::FILE* out)>& encode);

// The picture in pixel_format (converted as convert does; no copy when it
// is in it already) for a writer to encode, or empty with the reason
// recorded: no picture, no such conversion, no pixels (a side of 0), or rows
// that lie outside the buffer.
picture_ptr picture_to_write(const picture_ptr& source, const std::wstring& pixel_format);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
