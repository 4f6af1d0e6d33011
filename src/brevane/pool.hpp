#pragma once
// Pooled memory for picture and audio bytes. Large blocks that are given back
// are kept for reuse, so a producer that makes a same-sized buffer per frame
// does not fault fresh pages in every time. Fresh memory is not cleared.
#include <cstddef>
#include <cstdint>

namespace vesk {
namespace brevane {

class pool {
public:
    // Resizes the block (null allocates). A size of 0 or less frees the block
    // and answers null; null is also the answer when memory cannot be had, and
    // then the old block stays valid.
    static unsigned char* realloc(unsigned char* block, int size);
    static void free(unsigned char* block);

    // Bytes handed out and not yet given back (blocks held for reuse excluded).
    static std::int64_t outstanding_bytes();
    // Gives every block held for reuse back to the system.
    static void trim();
};

}  // namespace brevane
}  // namespace vesk
