/*
 * Keeps packet start samples in little memory and looks them up by index or by sample. push_back
 * gathers starts in filling_; when that is full, settle packs it into one block in the smallest
 * form that fits and empties it. operator[] reads from either place, and the binary search goes
 * through it.
 */
#include "ffmpeg_sample_starts.hpp"

#include <limits>

namespace vesk {
namespace corvane {
namespace cv {

void sample_starts::push_back(std::int64_t start) {
    filling_.push_back(start);
    ++count_;
    if (filling_.size() == block_size) settle();
}

void sample_starts::settle() {
    const std::int64_t first = filling_.front();
    const std::int64_t step = filling_.size() > 1 ? filling_[1] - first : 0;
    bool is_even = true, fits = true;
    for (std::size_t j = 0; j < filling_.size(); ++j) {
        const std::int64_t from_first = filling_[j] - first;
        // Starts 0, 1024, 2048 match a step of 1024; with 2000 as the third, the block is not
        // even.
        if (from_first != static_cast<std::int64_t>(j) * step) is_even = false;
        if (from_first < 0 || from_first > std::numeric_limits<std::uint32_t>::max()) fits = false;
    }
    if (is_even) {
        blocks_.push_back({first, step, even, false});
    } else if (fits) {
        // The size is taken before the loop appends, so it is the index of this block's first
        // offset.
        blocks_.push_back({first, 0, offsets_.size(), false});
        for (const std::int64_t start : filling_) offsets_.push_back(static_cast<std::uint32_t>(start - first));
    } else {
        blocks_.push_back({first, 0, whole_.size(), true});
        whole_.insert(whole_.end(), filling_.begin(), filling_.end());
    }
    filling_.clear();
}

std::int64_t sample_starts::operator[](std::size_t i) const {
    const std::size_t b = i / block_size, j = i % block_size;
    // The block index equals blocks_.size() only for starts not yet settled.
    if (b == blocks_.size()) return filling_[j];
    const block& in = blocks_[b];
    if (in.offsets == even) return in.first + static_cast<std::int64_t>(j) * in.step;
    if (in.wide) return whole_[in.offsets + j];
    return in.first + offsets_[in.offsets + j];
}

// Needs starts in order and count no greater than size(). For starts 0, 1024, 2048, sample 1500
// gives 2, so packet 1 holds it.
std::size_t sample_starts::count_at_or_before(std::int64_t sample, std::size_t count) const {
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle] <= sample)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t sample_starts::bytes() const {
    return blocks_.capacity() * sizeof(block) + offsets_.capacity() * sizeof(std::uint32_t) +
           (whole_.capacity() + filling_.capacity()) * sizeof(std::int64_t);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
