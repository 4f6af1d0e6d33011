#pragma once
// A long series of whole numbers that mostly go up evenly (a sound's packet
// starts, frames' times and packets), in blocks of 256: a block that goes
// up by one step keeps its first value and the step (nothing a value), the
// others each value from the block's first in 4 bytes (or whole where that
// does not fit).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class packed_series {
public:
    void push_back(std::int64_t value);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::int64_t operator[](std::size_t i) const;
    std::int64_t front() const { return (*this)[0]; }
    std::int64_t back() const { return (*this)[count_ - 1]; }
    // For a series in order: how many of the first `count` values are at
    // most `value` (upper bound), and how many are below it (lower bound).
    std::size_t count_at_or_before(std::int64_t value, std::size_t count) const;
    std::size_t count_below(std::int64_t value, std::size_t count) const;
    std::size_t bytes() const;

private:
    static constexpr std::size_t block_size = 256;
    static constexpr std::size_t even = SIZE_MAX;
    struct block {
        std::int64_t first;
        std::int64_t step;    // samples a packet, for an even block
        std::size_t offsets;  // where its starts are in offsets_ (or whole_, when wide); even: none
        bool wide;
    };
    void settle();

    std::vector<block> blocks_;
    std::vector<std::int32_t> offsets_;
    std::vector<std::int64_t> whole_;
    std::vector<std::int64_t> filling_;  // the block being filled
    std::size_t count_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
