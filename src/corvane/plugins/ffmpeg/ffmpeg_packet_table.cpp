/*
 * Packs each appended record into the last block and rebuilds records on demand, so callers get
 * values and not references into the table. A record that does not fit the packed fields goes
 * whole into a side list, and a flag in its packed timing sends readers there. A block that fills
 * up is settled once, dropping its timings if they can be computed, and is not written again.
 * Lookups by position or decode time search the table itself when it is in order, else a sorted
 * index; an append makes the next lookup work this out afresh.
 */
#include "ffmpeg_packet_table.hpp"

#include <algorithm>
#include <limits>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

bool fits_32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Compares every field, so a field added to the record has to be added here too, or differing
// records would pass as equal.
bool packet_record::operator==(const packet_record& o) const {
    return pos == o.pos && dts == o.dts && pts == o.pts && duration == o.duration && size == o.size &&
           samples == o.samples && key == o.key && discard == o.discard && corrupt == o.corrupt &&
           skip_start == o.skip_start && skip_end == o.skip_end;
}

void packet_table::push_back(const packet_record& record) {
    sorted_ = false;
    if (blocks_.empty() || blocks_.back()->count == block_size) {
        blocks_.push_back(std::make_shared<block>());
        blocks_.back()->timings.reset(new timing[block_size]);
    } else if (blocks_.back().use_count() > 1) {
        // Shared with a copy of the table: this one's own from here on.
        const block& shared = *blocks_.back();
        // Only the open block can need this, since full blocks are no longer written and stay
        // shared. It is copied member by member because its timings are held by a unique_ptr;
        // without the copy, an append here would show up in the other table's block.
        auto own = std::make_shared<block>();
        own->base = shared.base;
        own->count = shared.count;
        std::copy(shared.packets, shared.packets + shared.count, own->packets);
        own->first = shared.first;
        own->timings.reset(new timing[block_size]);  // an open block has no offsets of its own yet
        std::copy(shared.timings.get(), shared.timings.get() + shared.count, own->timings.get());
        blocks_.back() = std::move(own);
    }
    block& into = *blocks_.back();

    placed place{no_position, static_cast<std::uint32_t>(std::max(record.size, 0)), record.key ? 1u : 0u};
    bool far = false;
    if (record.pos >= 0) {
        // The base comes from the first packet that has a position, which need not be the block's
        // first packet.
        if (into.base < 0) into.base = record.pos;
        const std::int64_t from_base = record.pos - into.base;
        // The two lowest 32-bit values are markers, so a distance that would equal either of them
        // counts as far. A packet 3 GB past the base is far as well, since 3000000000 exceeds
        // 2147483647.
        far = !fits_32(from_base) || from_base <= far_position;
        place.pos = far ? far_position : static_cast<std::int32_t>(from_base);
    }
    timing entry{};
    const bool has_dts = record.dts != AV_NOPTS_VALUE, has_pts = record.pts != AV_NOPTS_VALUE;
    entry.time = has_dts ? record.dts : record.pts;
    // One misfit makes the whole record wide: the packed offset, duration and samples are then
    // zeroed, and readers must take them from wide_. The time and the no_dts and no_pts flags stay
    // true even so, which lets sort_lookups work without the wide records.
    const bool narrow = !far && record.size >= 0 && (!has_dts || !has_pts || fits_32(record.pts - record.dts)) && fits_32(record.duration) &&
                        record.samples >= 0 && record.samples <= 0xffff && record.skip_start == 0 &&
                        record.skip_end == 0;
    entry.offset = has_dts && has_pts && narrow ? static_cast<std::int32_t>(record.pts - record.dts) : 0;
    entry.duration = narrow ? static_cast<std::int32_t>(record.duration) : 0;
    entry.samples = narrow ? static_cast<std::uint16_t>(record.samples) : 0;
    entry.flags = static_cast<std::uint8_t>((record.discard ? discard : 0) |
                                            (record.corrupt ? corrupt : 0) | (has_dts ? 0 : no_dts) |
                                            (has_pts ? 0 : no_pts) | (narrow ? 0 : wide));
    // Indices are appended in rising order, which the binary search in wide_record relies on.
    if (!narrow) wide_.emplace_back(count_, record);
    into.packets[into.count] = place;
    into.timings[into.count] = entry;
    // Kept apart from the timings because settle may free those, and timing_of then computes from
    // this copy.
    if (into.count == 0) into.first = entry;
    ++into.count;
    ++count_;
    if (into.count == block_size) settle(into);
}

// Walks the block adding the first packet's duration each time, and leaves the timings in place at
// the first mismatch or overflow. Since flags must all match and the first is not wide, a settled
// block holds no wide packet. Offsets are the one thing allowed to differ; they move to an array
// of their own before the timings go.
void packet_table::settle(block& full) {
    const timing& first = full.first;
    if (first.flags & wide) return;
    std::int64_t expected = first.time;
    bool one_offset = true;
    for (std::size_t j = 1; j < full.count; ++j) {
        const timing& t = full.timings[j];
        if (__builtin_add_overflow(expected, std::int64_t{first.duration}, &expected)) return;
        if (t.time != expected || t.flags != first.flags || t.duration != first.duration || t.samples != first.samples)
            return;
        one_offset = one_offset && t.offset == first.offset;
    }
    if (!one_offset) {
        full.offsets.reset(new std::int32_t[block_size]);
        for (std::size_t j = 0; j < full.count; ++j) full.offsets[j] = full.timings[j].offset;
    }
    full.timings.reset();
}

// Whether timings exist tells the two forms apart. In a settled block with first time 90000 and
// duration 3000, place 10 gives 90000 + 10 * 3000 = 120000.
packet_table::timing packet_table::timing_of(std::size_t i) const {
    const block& in = *blocks_[i / block_size];
    const std::size_t j = i % block_size;
    if (in.timings) return in.timings[j];
    timing even = in.first;
    even.time += static_cast<std::int64_t>(j) * even.duration;
    if (in.offsets) even.offset = in.offsets[j];
    return even;
}

// Call this only for a packet pushed as wide: the search result is used without checking that it
// matches i. In pos_of the far marker ensures this, as a far position always makes the record
// wide.
const packet_record& packet_table::wide_record(std::size_t i) const {
    const auto found = std::lower_bound(wide_.begin(), wide_.end(), i,
                                        [](const std::pair<std::size_t, packet_record>& w, std::size_t at) { return w.first < at; });
    return found->second;
}

std::int64_t packet_table::pos_of(std::size_t i) const {
    const block& in = *blocks_[i / block_size];
    const std::int32_t pos = in.packets[i % block_size].pos;
    if (pos == no_position) return -1;
    if (pos == far_position) return wide_record(i).pos;
    return in.base + pos;
}

packet_record packet_table::operator[](std::size_t i) const {
    const timing entry = timing_of(i);
    if (entry.flags & wide) return wide_record(i);
    packet_record record;
    record.pos = pos_of(i);
    record.dts = (entry.flags & no_dts) ? AV_NOPTS_VALUE : entry.time;
    // Without a decode time the packed time is itself the presentation time, so no offset is
    // added.
    record.pts = (entry.flags & no_pts) ? AV_NOPTS_VALUE : (entry.flags & no_dts) ? entry.time : entry.time + entry.offset;
    record.duration = entry.duration;
    const placed& place = blocks_[i / block_size]->packets[i % block_size];
    record.size = static_cast<int>(place.size);
    record.samples = entry.samples;
    record.key = place.key != 0;
    record.discard = (entry.flags & discard) != 0;
    record.corrupt = (entry.flags & corrupt) != 0;
    return record;
}

// Blocks shared with a copy of the table are counted in full by each, so sums over copies
// overstate the memory in use.
std::size_t packet_table::bytes() const {
    std::size_t total = blocks_.capacity() * sizeof(blocks_.front()) + wide_.capacity() * sizeof(wide_.front());
    for (const auto& b : blocks_)
        total += sizeof(block) + (b->timings ? block_size * sizeof(timing) : 0) + (b->offsets ? block_size * sizeof(std::int32_t) : 0);
    return total;
}

// Const, yet it rewrites the mutable lookup state without a lock, so threads sharing a table must
// not race to the first lookup after an append. One pass decides whether each key is in order, and
// only a key that is not gets an index. Table indices are held as int, which bounds the number of
// packets.
void packet_table::sort_lookups() const {
    if (sorted_) return;
    sorted_ = true;
    by_pos_.clear();
    by_dts_.clear();
    const int count = static_cast<int>(count_);
    any_pos_ = false;
    pos_in_order_ = dts_in_order_ = true;
    std::int64_t pos_before = 0, time_before = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t pos = pos_of(static_cast<std::size_t>(i));
        const timing entry = timing_of(static_cast<std::size_t>(i));
        any_pos_ = any_pos_ || pos >= 0;
        // Equal positions still count as in order, because the search lands on the first of them.
        // A packet with no position does not, and forces the index, which leaves it out.
        if (pos < 0 || (i > 0 && pos < pos_before)) pos_in_order_ = false;
        const bool timed = !(entry.flags & no_dts);
        // Decode times must rise strictly: a repeat forces the index, where find_dts can see the
        // equal times side by side.
        if (!timed || (i > 0 && time_before >= entry.time)) dts_in_order_ = false;
        pos_before = pos;
        time_before = entry.time;
    }
    const auto pos_at = [&](int i) { return pos_of(static_cast<std::size_t>(i)); };
    const auto time_at = [&](int i) { return timing_of(static_cast<std::size_t>(i)).time; };
    // Out of order (or with packets that lack the key): indices sorted by the
    // key, ties kept in table order so that the first of a position comes first.
    if (!pos_in_order_) {
        for (int i = 0; i < count; ++i)
            if (pos_at(i) >= 0) by_pos_.push_back(i);
        std::stable_sort(by_pos_.begin(), by_pos_.end(), [&](int a, int b) { return pos_at(a) < pos_at(b); });
    }
    if (!dts_in_order_) {
        for (int i = 0; i < count; ++i)
            if (!(timing_of(static_cast<std::size_t>(i)).flags & no_dts)) by_dts_.push_back(i);
        std::stable_sort(by_dts_.begin(), by_dts_.end(), [&](int a, int b) { return time_at(a) < time_at(b); });
    }
}

bool packet_table::has_positions() const {
    sort_lookups();
    return any_pos_;
}

namespace {

// The first of [0, count) whose key is not below value, for keys in order.
template <class Key>
std::size_t first_not_below(std::size_t count, std::int64_t value, const Key& key) {
    // Keys before low are below the value and keys from high on are not, until the two meet. For
    // keys 0, 10, 10, 20 and the value 10 the result is 1; it is count when all keys are below.
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (key(middle) < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

// Either search gives only the first position not below pos, so the match is checked before the
// index is returned.
int packet_table::find_pos(std::int64_t pos) const {
    sort_lookups();
    if (pos_in_order_) {
        const std::size_t found = first_not_below(count_, pos, [&](std::size_t i) { return pos_of(i); });
        return found < count_ && pos_of(found) == pos ? static_cast<int>(found) : -1;
    }
    const auto found = std::lower_bound(by_pos_.begin(), by_pos_.end(), pos, [&](int i, std::int64_t at) {
        return pos_of(static_cast<std::size_t>(i)) < at;
    });
    return found != by_pos_.end() && pos_of(static_cast<std::size_t>(*found)) == pos ? *found : -1;
}

int packet_table::find_dts(std::int64_t dts) const {
    sort_lookups();
    const auto time_of = [&](std::size_t i) { return timing_of(i).time; };
    if (dts_in_order_) {
        const std::size_t found = first_not_below(count_, dts, time_of);
        // No check for a shared time is needed here, as times in order are all distinct.
        return found < count_ && time_of(found) == dts ? static_cast<int>(found) : -1;
    }
    const auto found = std::lower_bound(by_dts_.begin(), by_dts_.end(), dts,
                                        [&](int i, std::int64_t at) { return time_of(static_cast<std::size_t>(i)) < at; });
    if (found == by_dts_.end() || time_of(static_cast<std::size_t>(*found)) != dts) return -1;
    // A time shared by two packets names neither.
    if (found + 1 != by_dts_.end() && time_of(static_cast<std::size_t>(*(found + 1))) == dts) return -1;
    return *found;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
