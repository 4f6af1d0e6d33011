/*
 * Builds a packet table by joining two views of one track: libavformat's index entries and the
 * sample tables parsed here from the moov box. read_moov loads the box, read_samples expands its
 * run-length tables into one value per sample, and table_from_mp4_index matches each index entry
 * to a sample by file position. The result is then compared with packets the demuxer really
 * delivers. Each step answers false or empty at the first inconsistency, since a wrong table would
 * be worse than none. Sizes and counts come from the file, so they are checked against the
 * enclosing box before the data behind them is read.
 */
#include "ffmpeg_mp4_index.hpp"

#include "ffmpeg_handles.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// A moov past this size is not read (a sample table of some 10 million samples).
constexpr std::uint64_t largest_moov = std::uint64_t{256} << 20;
// Packets read from the start to check the table against the demuxer.
constexpr int packets_checked = 48;

struct box {
    std::uint32_t type = 0;
    std::uint64_t body = 0;  // offset of the content
    std::uint64_t size = 0;  // of the content
};

// Packs the four characters big-endian, the order in which AV_RB32 reads a box type, so the two
// compare as plain integers.
constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The boxes inside [begin, end) of a buffer; false when one runs past the end.
bool children(const std::vector<std::uint8_t>& data, std::uint64_t begin, std::uint64_t end, std::vector<box>& out) {
    out.clear();
    std::uint64_t at = begin;
    // A box needs at least its 8-byte header; a shorter tail is ignored. A box of size 24 at
    // offset 100 gives a body at 108 of 16 bytes, and the walk goes on at 124.
    while (at + 8 <= end) {
        std::uint64_t size = AV_RB32(&data[at]);
        const std::uint32_t type = AV_RB32(&data[at + 4]);
        std::uint64_t header = 8;
        // Size 1 means that a 64-bit size follows the type; size 0 means that the box reaches to
        // the end of its parent.
        if (size == 1) {
            if (at + 16 > end) return false;
            size = AV_RB64(&data[at + 8]);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size below the header would leave the walk standing still or underflow the body size.
        // Comparing with end - at, not at + size with end, keeps a huge 64-bit size from wrapping
        // round.
        if (size < header || size > end - at) return false;
        out.push_back({type, at + header, size - header});
        at += size;
    }
    return true;
}

// Gives the first match as a pointer into boxes, so it dangles once that vector is refilled.
const box* find(const std::vector<box>& boxes, std::uint32_t type) {
    for (const box& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

// The top-level moov box of the file, read whole; empty when there is none to trust.
std::vector<std::uint8_t> read_moov(const std::string& path, std::uint64_t& file_size) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    file.seekg(0, std::ios::end);
    file_size = static_cast<std::uint64_t>(file.tellg());
    std::uint64_t at = 0;
    // Steps from header to header by seeking, so large boxes such as the media data are not read.
    // Only the moov content is loaded.
    while (at + 8 <= file_size) {
        std::uint8_t header[16];
        file.seekg(static_cast<std::streamoff>(at));
        if (!file.read(reinterpret_cast<char*>(header), 8)) return {};
        std::uint64_t size = AV_RB32(header);
        const std::uint32_t type = AV_RB32(header + 4);
        std::uint64_t head = 8;
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8)) return {};
            size = AV_RB64(header + 8);
            head = 16;
        } else if (size == 0) {
            size = file_size - at;
        }
        if (size < head || size > file_size - at) return {};
        if (type == tag("moov")) {
            // Checked before the allocation, because the size is the file's own claim.
            if (size - head > largest_moov) return {};
            std::vector<std::uint8_t> moov(static_cast<std::size_t>(size - head));
            file.seekg(static_cast<std::streamoff>(at + head));
            if (!file.read(reinterpret_cast<char*>(moov.data()), static_cast<std::streamsize>(moov.size()))) return {};
            return moov;
        }
        at += size;
    }
    return {};
}

struct sample_tables {
    std::vector<std::int64_t> position;  // of each sample
    std::vector<std::int32_t> offset;    // composition offset of each sample (empty: none)
    std::vector<std::uint32_t> duration; // of each sample, from stts (which the demuxer gives as the packet's)
};

// The samples' positions and composition offsets of track `track_id`; false
// when the boxes are missing, inconsistent or of a kind not trusted.
bool read_samples(const std::vector<std::uint8_t>& moov, int track_id, sample_tables& out) {
    std::vector<box> top, level;
    // An mvex box announces movie fragments, whose samples are not in these tables.
    if (!children(moov, 0, moov.size(), top) || find(top, tag("mvex"))) return false;
    for (const box& trak : top) {
        if (trak.type != tag("trak")) continue;
        std::vector<box> in_trak;
        if (!children(moov, trak.body, trak.body + trak.size, in_trak)) return false;
        const box* tkhd = find(in_trak, tag("tkhd"));
        if (!tkhd || tkhd->size < 24) continue;
        const std::uint8_t version = moov[tkhd->body];
        // The track id follows version and flags (4 bytes) and two times of 4 bytes each, hence
        // 12; in version 1 the times take 8 bytes each, hence 20.
        const std::uint64_t id_at = tkhd->body + (version == 1 ? 20 : 12);
        if (id_at + 4 > tkhd->body + tkhd->size || static_cast<int>(AV_RB32(&moov[id_at])) != track_id) continue;
        const box* mdia = find(in_trak, tag("mdia"));
        if (!mdia || !children(moov, mdia->body, mdia->body + mdia->size, level)) return false;
        const box* minf = find(level, tag("minf"));
        // minf points into level, which children clears, but its body and size are passed by value
        // before that happens.
        if (!minf || !children(moov, minf->body, minf->body + minf->size, level)) return false;
        const box* stbl_box = find(level, tag("stbl"));
        if (!stbl_box) return false;
        // Copied, because stbl_box points into level and the next call refills it. The table
        // pointers found below stay valid because level is not refilled again.
        const box stbl = *stbl_box;
        if (!children(moov, stbl.body, stbl.body + stbl.size, level)) return false;
        const box* stsz = find(level, tag("stsz"));
        const box* stsc = find(level, tag("stsc"));
        const box* stco = find(level, tag("stco"));
        const box* co64 = find(level, tag("co64"));
        const box* ctts = find(level, tag("ctts"));
        const box* stts = find(level, tag("stts"));
        if (!stts || stts->size < 8) return false;
        if (!stsz || !stsc || (!stco && !co64) || stsz->size < 12 || stsc->size < 8) return false;
        // Gives a raw pointer into moov without a bounds check; each table's size has to be
        // verified before entries are read through it.
        const auto body = [&](const box& b) { return &moov[b.body]; };

        const std::uint32_t fixed_size = AV_RB32(body(*stsz) + 4);
        const std::uint32_t samples = AV_RB32(body(*stsz) + 8);
        // With a fixed size there is no list of sizes to check. The count is widened to 64 bits so
        // that the multiplication cannot wrap.
        if (fixed_size == 0 && stsz->size < 12 + std::uint64_t{samples} * 4) return false;
        const box& chunk_box = co64 ? *co64 : *stco;
        const unsigned chunk_bytes = co64 ? 8 : 4;
        if (chunk_box.size < 8) return false;
        const std::uint32_t chunks = AV_RB32(body(chunk_box) + 4);
        if (chunk_box.size < 8 + std::uint64_t{chunks} * chunk_bytes) return false;
        const std::uint32_t runs = AV_RB32(body(*stsc) + 4);
        if (stsc->size < 8 + std::uint64_t{runs} * 12) return false;

        out.position.assign(samples, 0);
        std::uint32_t sample = 0;
        // Each stsc run gives a first chunk, counted from 1, and the samples in each chunk up to
        // the next run's first chunk. With 10 chunks and runs (1, 4) and (10, 2), chunks 1 to 9
        // hold 4 samples each and chunk 10 holds 2, 38 in all.
        for (std::uint32_t run = 0; run < runs && sample < samples; ++run) {
            const std::uint8_t* entry = body(*stsc) + 8 + run * 12;
            const std::uint32_t first = AV_RB32(entry), per_chunk = AV_RB32(entry + 4);
            // The last run has no successor and reaches through the final chunk, so its end is one
            // past it.
            const std::uint32_t next = run + 1 < runs ? AV_RB32(entry + 12) : chunks + 1;
            // Chunk numbers must rise from run to run and stay within the chunk table; this is
            // what keeps the offset read below inside its box.
            if (first < 1 || next <= first || next > chunks + 1 || per_chunk == 0) return false;
            for (std::uint32_t chunk = first; chunk < next && sample < samples; ++chunk) {
                const std::uint8_t* offset = body(chunk_box) + 8 + std::uint64_t{chunk - 1} * chunk_bytes;
                std::int64_t at = co64 ? static_cast<std::int64_t>(AV_RB64(offset)) : AV_RB32(offset);
                for (std::uint32_t i = 0; i < per_chunk && sample < samples; ++i, ++sample) {
                    out.position[sample] = at;
                    // Samples of a chunk lie back to back: a chunk at 1000 with sizes 50 and 70
                    // puts them at 1000 and 1050.
                    at += fixed_size ? fixed_size : AV_RB32(body(*stsz) + 12 + std::uint64_t{sample} * 4);
                }
            }
        }
        // The chunks ran out before every sample had a position.
        if (sample != samples) return false;

        const std::uint32_t durations = AV_RB32(body(*stts) + 4);
        if (stts->size < 8 + std::uint64_t{durations} * 8) return false;
        out.duration.clear();
        out.duration.reserve(samples);
        for (std::uint32_t i = 0; i < durations; ++i) {
            const std::uint32_t repeat = AV_RB32(body(*stts) + 8 + i * 8);
            // The vector never holds more than samples entries, so the subtraction cannot
            // underflow, and a false repeat count is refused before it can grow the vector.
            if (repeat > samples - out.duration.size()) return false;
            // Runs are expanded to one value per sample: (2, 512), (1, 200) becomes 512, 512, 200,
            // which passes the test below because only the last differs.
            out.duration.insert(out.duration.end(), repeat, AV_RB32(body(*stts) + 12 + i * 8));
        }
        // Packets of a track whose samples last unequally get durations of libavformat's own reckoning.
        if (out.duration.size() != samples ||
            std::find_if(out.duration.begin(), out.duration.end() - 1,
                         [&](std::uint32_t d) { return d != out.duration.front(); }) != out.duration.end() - 1)
            return false;

        // Left empty without a ctts box, which the caller reads as an offset of 0 for every
        // sample.
        out.offset.clear();
        if (ctts) {
            if (ctts->size < 8) return false;
            const std::uint32_t count = AV_RB32(body(*ctts) + 4);
            if (ctts->size < 8 + std::uint64_t{count} * 8) return false;
            out.offset.reserve(samples);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t repeat = AV_RB32(body(*ctts) + 8 + i * 8);
                // Read as signed, so a stored 0xFFFFFE00 becomes -512 and refuses the track.
                const auto offset = static_cast<std::int32_t>(AV_RB32(body(*ctts) + 12 + i * 8));
                if (offset < 0 || repeat > samples - out.offset.size()) return false;
                out.offset.insert(out.offset.end(), repeat, offset);
            }
            // The caller indexes offset with any sample number, so a table that covers only some
            // of the samples is refused.
            if (out.offset.size() != samples) return false;
        }
        return true;
    }
    return false;
}

// Whether the first packets the demuxer gives, from where it stands after
// opening (at the start), are the table's first.
bool first_packets_agree(AVFormatContext& context, int stream, const packet_table& table) {
    // Reading moves the demuxer forward and nothing here seeks back, so the caller must not assume
    // that the context still stands at the start.
    packet_handle packet(av_packet_alloc());
    if (!packet) return false;
    const std::size_t wanted = std::min<std::size_t>(table.size(), packets_checked);
    // i counts packets of this stream only; those of other streams are read and dropped. A table
    // shorter than the limit is checked whole.
    for (std::size_t i = 0; i < wanted;) {
        // End of file counts as disagreement too, since the table promises more packets.
        if (av_read_frame(&context, packet.get()) < 0) return false;
        if (packet->stream_index == stream) {
            const packet_record expected = table[i];
            const bool same = packet->pos == expected.pos && packet->dts == expected.dts && packet->pts == expected.pts &&
                              packet->size == expected.size && packet->duration == expected.duration &&
                              ((packet->flags & AV_PKT_FLAG_KEY) != 0) == expected.key &&
                              ((packet->flags & AV_PKT_FLAG_DISCARD) != 0) == expected.discard;
            if (!same) return false;
            ++i;
        }
        av_packet_unref(packet.get());
    }
    return true;
}

}  // namespace

bool table_from_mp4_index(AVFormatContext& context, int stream, const std::string& path, packet_table& table) {
    table = packet_table();
    // The demuxer's name is a comma-separated list that starts with "mov", so a prefix test
    // recognises it.
    if (std::strncmp(context.iformat->name, "mov,", 4) != 0) return false;
    AVStream& st = *context.streams[stream];
    const int entries = avformat_index_get_entries_count(&st);
    if (entries <= 0 || st.time_base.num <= 0) return false;
    std::uint64_t file_size = 0;
    // Opens the file a second time by path, which leaves the context's own read position alone.
    const std::vector<std::uint8_t> moov = read_moov(path, file_size);
    sample_tables samples;
    if (moov.empty() || !read_samples(moov, st.id, samples) || samples.position.size() != static_cast<std::size_t>(entries))
        return false;

    // Samples are found by position; a track whose samples do not lie in file order is not trusted.
    if (!std::is_sorted(samples.position.begin(), samples.position.end())) return false;
    table.reserve(static_cast<std::size_t>(entries));
    std::size_t sample = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&st, i);
        // Entries that reach past the end of the file mean a truncated file; the position is known
        // to be non-negative before it is cast.
        if (!entry || entry->size <= 0 || entry->pos < 0 ||
            static_cast<std::uint64_t>(entry->pos) + static_cast<std::uint64_t>(entry->size) > file_size)
            return false;
        // Entry i is most often sample i; else it is searched for.
        if (i == 0 || ++sample >= samples.position.size() || samples.position[sample] != entry->pos) {
            // Reached for the first entry and wherever the index leaves sample order. The search
            // relies on the sorted check above and picks the first sample at or after the
            // position, so equality still has to be tested.
            const auto found = std::lower_bound(samples.position.begin(), samples.position.end(), entry->pos);
            if (found == samples.position.end() || *found != entry->pos) return false;
            sample = static_cast<std::size_t>(found - samples.position.begin());
        }
        packet_record record;
        record.pos = entry->pos;
        record.dts = entry->timestamp;
        // The index holds decode times; the composition offset turns them into presentation times.
        // A timestamp of 1024 with an offset of 512 gives 1536.
        record.pts = entry->timestamp + (samples.offset.empty() ? 0 : samples.offset[sample]);
        record.duration = samples.duration[sample];
        record.size = entry->size;
        record.key = (entry->flags & AVINDEX_KEYFRAME) != 0;
        record.discard = (entry->flags & AVINDEX_DISCARD_FRAME) != 0;
        table.push_back(record);
    }
    if (!first_packets_agree(context, stream, table)) {
        table = packet_table();
        return false;
    }
    return true;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
