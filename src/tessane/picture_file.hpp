#pragma once
// How the image plug-ins write a file: beside the target, put in its place
// only once the encoder finished and every byte reached the disk. A failed
// write leaves the target as it was and no temporary file behind.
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

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
