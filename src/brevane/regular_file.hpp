#pragma once
// Opening files the framework reads for itself (manifests, module libraries)
// without ever waiting: a FIFO, a device or a terminal named like a manifest
// or a library would otherwise block the open or the read for good.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk {
namespace brevane {

constexpr const char* not_regular_file = "not a regular file";

// A read-only descriptor on path, opened without blocking, or -1 with the
// reason (not_regular_file, or the system's text) when it is not a regular
// file or cannot be opened. The caller closes it.
int open_regular_file(const std::string& path, std::string& reason);
// The same, telling the file's size.
int open_regular_file(const std::string& path, std::string& reason, std::int64_t* size);

// For readers of outside files that open them by name, where a FIFO without
// a writer, or a device, would block the open for good (and a file opened
// twice would lose what the first open read): true when path is a regular
// file or names nothing (the reader's own open then says what is missing);
// otherwise false, with the refusal "'path' is not a regular file".
bool regular_or_missing(const std::string& path);

// The whole file as it was when opened, when it is a regular file of at most
// limit bytes.
bool read_regular_file(const std::string& path, std::size_t limit, std::string& text, std::string& reason);

}  // namespace brevane
}  // namespace vesk
