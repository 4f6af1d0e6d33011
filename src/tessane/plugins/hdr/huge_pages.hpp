#pragma once
// Large pictures are written once from start to end; backing them with 2 MiB
// pages turns some 25 000 page faults of a fresh 100 MB picture into 50.
#include <cstddef>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// A hint to the kernel for the whole huge pages inside [data, data + bytes);
// nothing changes for small blocks or where the hint is not known.
void prefer_huge_pages(unsigned char* data, std::size_t bytes);

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
