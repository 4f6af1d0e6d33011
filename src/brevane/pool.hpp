#pragma once
/// @file
/// Pooled memory for picture and audio bytes. Blocks of 64 KiB and more that
/// are given back are kept for reuse, so a producer that makes a same-sized
/// buffer per frame, or a program that loads one large picture after another,
/// does not fault fresh pages in every time. Fresh memory is not cleared.
///
/// How much is kept: by default the pool holds at most the larger of 256 MiB
/// and the most the program has had handed out at once (since its start or the
/// last trim) less what it has out now. Beyond those 256 MiB, keeping blocks
/// thus never makes the program larger than it already was at its peak.
/// set_reuse_budget replaces this by a fixed number of bytes held.
#include <cstddef>
#include <cstdint>

namespace vesk {
namespace brevane {

class pool {
public:
    /// Resizes the block (null allocates). A size of 0 or less frees the block
    /// and answers null; null is also the answer when memory cannot be had, and
    /// then the old block stays valid.
    static unsigned char* realloc(unsigned char* block, int size);
    static void free(unsigned char* block);

    /// Bytes handed out and not yet given back (blocks held for reuse excluded).
    static std::int64_t outstanding_bytes();
    /// Bytes in blocks of 64 KiB and more held for reuse.
    static std::int64_t held_bytes();
    /// Gives every block held for reuse back to the system and starts the
    /// high-water mark again from the bytes handed out now.
    static void trim();

    /// Holds at most bytes for reuse (0 keeps nothing); a negative figure goes
    /// back to the automatic budget. Blocks past the new budget are freed now.
    static void set_reuse_budget(std::int64_t bytes);
    /// The bytes the pool may hold now.
    static std::int64_t reuse_budget();
};

}  // namespace brevane
}  // namespace vesk
