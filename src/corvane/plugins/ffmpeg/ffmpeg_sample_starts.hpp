#pragma once
// The first sample of each packet of a sound stream, in blocks of 256
// packets: a block whose packets each give as many samples keeps its first
// start and that count (nothing a packet), the others each packet's start
// from the block's first in 4 bytes (or whole where that does not fit).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class sample_starts {
public:
    // Appends the next start (starts do not decrease).
    void push_back(std::int64_t start);
    std::size_t size() const { return count_; }
    std::int64_t operator[](std::size_t i) const;
    std::int64_t back() const { return (*this)[count_ - 1]; }
    // How many of the first `count` starts are at or before `sample`.
    std::size_t count_at_or_before(std::int64_t sample, std::size_t count) const;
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
    std::vector<std::uint32_t> offsets_;
    std::vector<std::int64_t> whole_;
    std::vector<std::int64_t> filling_;  // the block being filled
    std::size_t count_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
