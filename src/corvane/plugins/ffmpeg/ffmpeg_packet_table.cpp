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

bool packet_record::operator==(const packet_record& o) const {
    return pos == o.pos && dts == o.dts && pts == o.pts && duration == o.duration && size == o.size &&
           samples == o.samples && key == o.key && discard == o.discard && corrupt == o.corrupt &&
           skip_start == o.skip_start && skip_end == o.skip_end;
}

void packet_table::push_back(const packet_record& record) {
    sorted_ = false;
    packed entry{};
    entry.pos = record.pos;
    const bool has_dts = record.dts != AV_NOPTS_VALUE, has_pts = record.pts != AV_NOPTS_VALUE;
    entry.time = has_dts ? record.dts : record.pts;
    const bool narrow = (!has_dts || !has_pts || fits_32(record.pts - record.dts)) && fits_32(record.duration) &&
                        record.samples >= 0 && record.samples <= 0xffff && record.skip_start == 0 &&
                        record.skip_end == 0;
    entry.offset = has_dts && has_pts && narrow ? static_cast<std::int32_t>(record.pts - record.dts) : 0;
    entry.duration = narrow ? static_cast<std::int32_t>(record.duration) : 0;
    entry.size = record.size;
    entry.samples = narrow ? static_cast<std::uint16_t>(record.samples) : 0;
    entry.flags = static_cast<std::uint8_t>((record.key ? key : 0) | (record.discard ? discard : 0) |
                                            (record.corrupt ? corrupt : 0) | (has_dts ? 0 : no_dts) |
                                            (has_pts ? 0 : no_pts) | (narrow ? 0 : wide));
    if (!narrow) wide_.emplace_back(entries_.size(), record);
    entries_.push_back(entry);
}

packet_record packet_table::operator[](std::size_t i) const {
    const packed& entry = entries_[i];
    if (entry.flags & wide) {
        const auto found = std::lower_bound(wide_.begin(), wide_.end(), i,
                                            [](const std::pair<std::size_t, packet_record>& w, std::size_t at) { return w.first < at; });
        return found->second;
    }
    packet_record record;
    record.pos = entry.pos;
    record.dts = (entry.flags & no_dts) ? AV_NOPTS_VALUE : entry.time;
    record.pts = (entry.flags & no_pts) ? AV_NOPTS_VALUE : (entry.flags & no_dts) ? entry.time : entry.time + entry.offset;
    record.duration = entry.duration;
    record.size = entry.size;
    record.samples = entry.samples;
    record.key = (entry.flags & key) != 0;
    record.discard = (entry.flags & discard) != 0;
    record.corrupt = (entry.flags & corrupt) != 0;
    return record;
}

void packet_table::sort_lookups() const {
    if (sorted_) return;
    sorted_ = true;
    by_pos_.clear();
    by_dts_.clear();
    const int count = static_cast<int>(entries_.size());
    any_pos_ = false;
    pos_in_order_ = dts_in_order_ = true;
    for (int i = 0; i < count; ++i) {
        const packed& entry = entries_[static_cast<std::size_t>(i)];
        any_pos_ = any_pos_ || entry.pos >= 0;
        if (entry.pos < 0 || (i > 0 && entry.pos < entries_[static_cast<std::size_t>(i) - 1].pos)) pos_in_order_ = false;
        const bool timed = !(entry.flags & no_dts);
        const packed* before = i > 0 ? &entries_[static_cast<std::size_t>(i) - 1] : nullptr;
        if (!timed || (before && before->time >= entry.time)) dts_in_order_ = false;
    }
    // Out of order (or with packets that lack the key): indices sorted by the
    // key, ties kept in table order so that the first of a position comes first.
    if (!pos_in_order_) {
        for (int i = 0; i < count; ++i)
            if (entries_[static_cast<std::size_t>(i)].pos >= 0) by_pos_.push_back(i);
        std::stable_sort(by_pos_.begin(), by_pos_.end(),
                         [&](int a, int b) { return entries_[static_cast<std::size_t>(a)].pos < entries_[static_cast<std::size_t>(b)].pos; });
    }
    if (!dts_in_order_) {
        for (int i = 0; i < count; ++i)
            if (!(entries_[static_cast<std::size_t>(i)].flags & no_dts)) by_dts_.push_back(i);
        std::stable_sort(by_dts_.begin(), by_dts_.end(),
                         [&](int a, int b) { return entries_[static_cast<std::size_t>(a)].time < entries_[static_cast<std::size_t>(b)].time; });
    }
}

bool packet_table::has_positions() const {
    sort_lookups();
    return any_pos_;
}

int packet_table::find_pos(std::int64_t pos) const {
    sort_lookups();
    if (pos_in_order_) {
        const auto found = std::lower_bound(entries_.begin(), entries_.end(), pos,
                                            [](const packed& entry, std::int64_t at) { return entry.pos < at; });
        return found != entries_.end() && found->pos == pos ? static_cast<int>(found - entries_.begin()) : -1;
    }
    const auto found = std::lower_bound(by_pos_.begin(), by_pos_.end(), pos, [&](int i, std::int64_t at) {
        return entries_[static_cast<std::size_t>(i)].pos < at;
    });
    return found != by_pos_.end() && entries_[static_cast<std::size_t>(*found)].pos == pos ? *found : -1;
}

int packet_table::find_dts(std::int64_t dts) const {
    sort_lookups();
    if (dts_in_order_) {
        const auto found = std::lower_bound(entries_.begin(), entries_.end(), dts,
                                            [](const packed& entry, std::int64_t at) { return entry.time < at; });
        return found != entries_.end() && found->time == dts ? static_cast<int>(found - entries_.begin()) : -1;
    }
    const auto time_of = [&](int i) { return entries_[static_cast<std::size_t>(i)].time; };
    const auto found = std::lower_bound(by_dts_.begin(), by_dts_.end(), dts, [&](int i, std::int64_t at) { return time_of(i) < at; });
    if (found == by_dts_.end() || time_of(*found) != dts) return -1;
    // A time shared by two packets names neither.
    if (found + 1 != by_dts_.end() && time_of(*(found + 1)) == dts) return -1;
    return *found;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
