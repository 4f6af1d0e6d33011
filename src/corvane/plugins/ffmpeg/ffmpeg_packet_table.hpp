#pragma once
// The packets of one stream in decode order, as a scan of the file or the
// container's own index lists them, in blocks of 256 packed to at most 32
// bytes a packet: each packet's position (from its block's first) and size,
// and its times, duration, sample count and flags, unless the block's
// packets follow one another evenly (sound, and much video without B-frames),
// where the block keeps its first packet's and a packet takes 8 bytes (12
// where only the presentation offsets differ, as with B-frames). The few
// packets that do not fit (a presentation time far from the decode time,
// audio with samples to skip, more than 65535 samples) are kept whole beside
// the packed ones. Packets are found by byte position or decode time through
// indices sorted on first use (after a seek), never while the file opens.
extern "C" {
#include <libavformat/avformat.h>
}

#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

struct packet_record {
    std::int64_t pos = -1;                  // byte position in the file, -1 when the demuxer gives none
    std::int64_t dts = AV_NOPTS_VALUE;      // in the stream's time base
    std::int64_t pts = AV_NOPTS_VALUE;
    std::int64_t duration = 0;
    int size = 0;
    std::int64_t samples = 0;               // audio: sample frames it decodes to, before skipping
    bool key = false;
    bool discard = false;                   // decoded for reference only (before an edit list's start)
    bool corrupt = false;                   // cut short by the end of the file, or damaged
    std::uint32_t skip_start = 0;           // audio samples the decoder drops from this packet's start
    std::uint32_t skip_end = 0;             // ... and from its end

    bool operator==(const packet_record& other) const;
    bool operator!=(const packet_record& other) const { return !(*this == other); }
};

class packet_table {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Kept for callers that know the count; blocks need no reservation.
    void reserve(std::size_t) {}
    void push_back(const packet_record& record);
    // Packet i as a record of its own (the table keeps no records).
    packet_record operator[](std::size_t i) const;
    packet_record front() const { return (*this)[0]; }
    packet_record back() const { return (*this)[size() - 1]; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = packet_record;
        using difference_type = std::ptrdiff_t;
        using pointer = const packet_record*;
        using reference = packet_record;
        const_iterator(const packet_table& table, std::size_t at) : table_(&table), at_(at) {}
        packet_record operator*() const { return (*table_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const packet_table* table_;
        std::size_t at_;
    };
    const_iterator begin() const { return const_iterator(*this, 0); }
    const_iterator end() const { return const_iterator(*this, size()); }

    // Whether some packet has a byte position.
    bool has_positions() const;
    // The first packet at byte position pos, or -1.
    int find_pos(std::int64_t pos) const;
    // The packet whose decode time is dts, or -1 when none or several have it.
    int find_dts(std::int64_t dts) const;

    // Bytes the table holds for its packets, lookup indices left out.
    std::size_t bytes() const;

private:
    enum : std::uint8_t {
        discard = 2, corrupt = 4, no_dts = 8, no_pts = 16, wide = 32,
    };
    static constexpr std::size_t block_size = 256;
    static constexpr std::int32_t no_position = INT32_MIN;      // the packet has none
    static constexpr std::int32_t far_position = INT32_MIN + 1; // too far from the block's first: kept whole
    // What every packet has of its own: its position from the block's first,
    // its size and whether it is a keyframe (so that a keyframe leaves a block even).
    struct placed {
        std::int32_t pos;
        std::uint32_t size : 31;
        std::uint32_t key : 1;
    };
    // The rest, for a block whose packets do not follow one another evenly.
#pragma pack(push, 4)
    struct timing {
        std::int64_t time;      // the decode time, or the presentation time when there is none
        std::int32_t offset;    // presentation less decode time, when both are known
        std::int32_t duration;
        std::uint16_t samples;
        std::uint8_t flags;
    };
#pragma pack(pop)
    static_assert(sizeof(placed) + sizeof(timing) <= 32, "a packet takes at most 32 bytes");
    // block_size packets (the last block fewer). A block whose packets have
    // one duration, offset, sample count and flags (keyframes aside), each starting as the one
    // before ends, keeps its first packet's timing for all: 8 bytes a packet.
    struct block {
        std::int64_t base = -1;  // position of its first packet with one
        std::size_t count = 0;
        placed packets[block_size];
        timing first{};
        std::unique_ptr<timing[]> timings;  // while being filled, and for uneven blocks
        // For a block even but for its presentation offsets (B-frames): each packet's.
        std::unique_ptr<std::int32_t[]> offsets;
    };
    timing timing_of(std::size_t i) const;
    std::int64_t pos_of(std::size_t i) const;
    const packet_record& wide_record(std::size_t i) const;
    // Drops the timings of a full block whose packets follow one another evenly.
    static void settle(block& full);

    // Table indices sorted by position (or decode time), built on first use;
    // empty while the table itself is in that order.
    void sort_lookups() const;

    // Blocks are shared by copies of the table; one is copied before it changes.
    std::vector<std::shared_ptr<block>> blocks_;
    std::size_t count_ = 0;
    std::vector<std::pair<std::size_t, packet_record>> wide_;  // by index
    mutable bool sorted_ = false;
    mutable bool pos_in_order_ = false, dts_in_order_ = false, any_pos_ = false;
    mutable std::vector<int> by_pos_, by_dts_;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
