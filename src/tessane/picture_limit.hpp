#pragma once
// The most bytes of pixels a reader may allocate for one picture. Every image
// plug-in that reads files asks before it allocates, so a program that opens
// untrusted files (a server, say) can lower it; a picture past it is refused
// with the figures in the reason. The default, and the highest value, is the
// 32-bit size limit of a picture buffer (2 GiB - 1).
//
// The limit is one for the whole process, shared by every thread.
#include <cstdint>
#include <string>

namespace vesk {
namespace tessane {
namespace ts {

std::int64_t max_picture_bytes();
// Sets the limit; values are held inside 0 .. 2^31 - 1.
void set_max_picture_bytes(std::int64_t bytes);

// True when a picture of that many bytes may be allocated; otherwise false
// with the reason recorded ("a 9000x9000 picture needs 324000000 bytes, more
// than the limit of 100000000 (ts::set_max_picture_bytes)").
bool picture_bytes_allowed(std::int64_t bytes, std::int64_t width, std::int64_t height, std::int64_t depth = 1);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
