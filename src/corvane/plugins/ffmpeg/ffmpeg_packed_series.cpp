/*
 * Appends go to an open buffer, and each time it fills a block the values are settled into the
 * smallest form that gives them back exactly. A lookup splits the index into block and place and
 * reads either that form or the open buffer, so the newest values can be read before they settle.
 * The two counts are binary searches over such lookups and need the values in rising order.
 */
#include "ffmpeg_packed_series.hpp"

#include <limits>

namespace vesk {
namespace corvane {
namespace cv {

void packed_series::push_back(std::int64_t value) {
    filling_.push_back(value);
    ++count_;
    if (filling_.size() == block_size) settle();
}

void packed_series::settle() {
    const std::int64_t first = filling_.front();
    std::int64_t step = 0;
    bool is_even = filling_.size() < 2 || !__builtin_sub_overflow(filling_[1], first, &step), fits = true;
    std::int64_t expected = first;
    for (std::size_t j = 0; j < filling_.size(); ++j) {
        std::int64_t from_first = 0;
        if (__builtin_sub_overflow(filling_[j], first, &from_first) ||
            from_first < std::numeric_limits<std::int32_t>::min() || from_first > std::numeric_limits<std::int32_t>::max())
            fits = false;
        if (filling_[j] != expected) is_even = false;
        // The step is added only while another value follows, so an overflow past the last value
        // does not spoil an even block.
        if (j + 1 < filling_.size() && __builtin_add_overflow(expected, step, &expected)) is_even = false;
    }
    if (is_even) {
        blocks_.push_back({first, step, even, false});
    } else if (fits) {
        // The start is taken before the offsets are appended, so it points at this block's first
        // one.
        blocks_.push_back({first, 0, offsets_.size(), false});
        for (const std::int64_t value : filling_) offsets_.push_back(static_cast<std::int32_t>(value - first));
    } else {
        blocks_.push_back({first, 0, whole_.size(), true});
        whole_.insert(whole_.end(), filling_.begin(), filling_.end());
    }
    filling_.clear();
}

std::int64_t packed_series::operator[](std::size_t i) const {
    const std::size_t b = i / block_size, j = i % block_size;
    if (b == blocks_.size()) return filling_[j];
    const block& in = blocks_[b];
    // With values 0, 1024, 2048 and so on, index 300 is place 44 of block 1: 262144 + 44 * 1024 =
    // 307200.
    if (in.offsets == even) return in.first + static_cast<std::int64_t>(j) * in.step;
    if (in.wide) return whole_[in.offsets + j];
    return in.first + offsets_[in.offsets + j];
}

// `count` must not exceed size(). For 5, 7, 7, 9 and the value 7 this gives 3, while count_below
// gives 1.
std::size_t packed_series::count_at_or_before(std::int64_t value, std::size_t count) const {
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle] <= value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t packed_series::count_below(std::int64_t value, std::size_t count) const {
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle] < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t packed_series::bytes() const {
    return blocks_.capacity() * sizeof(block) + offsets_.capacity() * sizeof(std::uint32_t) +
           (whole_.capacity() + filling_.capacity()) * sizeof(std::int64_t);
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
