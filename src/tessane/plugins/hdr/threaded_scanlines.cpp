#include "threaded_scanlines.hpp"

#include "brevane/pool.hpp"
#include "brevane/refusal.hpp"
#include "planar_scanline.hpp"
#include "radiance_header.hpp"
#include "scanlines.hpp"
#include "tessane/threads.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

// The most bytes a picture's pixel data can take: a run of one byte is two.
std::int64_t maximum_pixel_bytes(int width, int height) { return std::int64_t{height} * (4 + 8 * std::int64_t{width}); }

// The file's pixel bytes, in a pool block with fast_window zero bytes after them.
class pixel_bytes {
public:
    pixel_bytes(byte_source& source, std::size_t limit) {
        block_ = brevane::pool::realloc(nullptr, static_cast<int>(limit + fast_window));
        if (block_ == nullptr) return;
        size_ = source.take_rest(block_, limit);
        std::memset(block_ + size_, 0, fast_window);
    }
    pixel_bytes(const pixel_bytes&) = delete;
    pixel_bytes& operator=(const pixel_bytes&) = delete;
    ~pixel_bytes() { brevane::pool::free(block_); }

    const unsigned char* data() const { return block_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* block_ = nullptr;
    std::size_t size_ = 0;
};

enum class walk_end {
    stop_reached,  // the next scanline starts at or past the stop
    rows_done,     // as many scanlines as were asked for
    flat,          // the next scanline has no run-length marker
    refused        // short data, a marker of another width or a bad packet
};

struct walk {
    std::vector<std::size_t> starts;  // of the scanlines walked over
    std::size_t end = 0;              // where the next scanline would start
    walk_end how = walk_end::refused;
};

// Follows the scanlines from at, checking their packets as read_rle_scanlines
// does, until one starts at or past stop, rows were walked over, or a
// scanline turns flat or is refused.
void walk_scanlines(const unsigned char* data, std::size_t size, int width, std::size_t at, std::size_t stop,
                    std::size_t rows, walk& out) {
    out.how = walk_end::refused;
    while (true) {
        out.end = at;
        if (out.starts.size() == rows) {
            out.how = walk_end::rows_done;
            return;
        }
        if (at >= stop) {
            out.how = walk_end::stop_reached;
            return;
        }
        if (size - at < 4) return;
        if (!is_rle_marker(data + at)) {
            out.how = walk_end::flat;
            return;
        }
        if (data[at + 2] * 256 + data[at + 3] != width) return;
        std::size_t next = at + 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (int left = width; left > 0;) {
                if (size - next < 2) return;
                const int c = data[next];
                if (c > 128) {
                    if (c - 128 > left) return;
                    left -= c - 128;
                    next += 2;
                } else {
                    if (c == 0 || c > left || size - next < std::size_t{1} + c) return;
                    left -= c;
                    next += 1 + static_cast<std::size_t>(c);
                }
            }
        }
        out.starts.push_back(at);
        at = next;
    }
}

// The first place in [from, to) that reads as the marker of a scanline of
// this width, or to.
std::size_t next_marker(const unsigned char* data, std::size_t from, std::size_t to, int width) {
    const unsigned char marker[4] = {2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 0xff)};
    for (std::size_t at = from; at + 4 <= to; ++at) {
        const void* found = std::memchr(data + at, 2, to - at);
        if (found == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data);
        if (at + 4 <= to && std::memcmp(data + at, marker, 4) == 0) return at;
    }
    return to;
}

// Where each run-length scanline starts, and the row from which the picture
// is flat (height when none is). False where read_rle_scanlines would refuse
// the run-length part.
//
// Scanlines can only be found one after another, so the bytes are cut into
// pieces that are walked at once, each from the first place in it that looks
// like a marker; one pass then joins the walks. Where the true chain of
// scanlines meets a start that a piece's walk found, the rest of that walk is
// the true chain too; where it does not (a marker-like run of bytes inside
// pixel data, or no marker in the piece), the piece is walked again from the
// true start.
bool find_scanlines(const unsigned char* data, std::size_t size, int width, int height,
                    std::vector<std::size_t>& starts, int& flat_from, std::size_t& flat_start) {
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t pieces = std::max<std::size_t>(
        1, std::min<std::size_t>(8 * static_cast<std::size_t>(ts::threads()), size / HDR_SCAN_PIECE_BYTES));
    // The last piece has no stop: the file's end refuses a scanline there.
    const auto piece_start = [&](std::size_t k) { return size / pieces * k; };
    const auto piece_stop = [&](std::size_t k) { return k + 1 == pieces ? SIZE_MAX : piece_start(k + 1); };
    std::vector<walk> walks(pieces);
    ts::parallel_for(static_cast<int>(pieces), [&](int piece) {
        const auto k = static_cast<std::size_t>(piece);
        const std::size_t from = k == 0 ? 0 : next_marker(data, piece_start(k), std::min(size, piece_stop(k)), width);
        walk_scanlines(data, size, width, from, piece_stop(k), rows, walks[k]);
    });
    walk truth;
    truth.starts.swap(starts);
    truth.starts.reserve(rows);
    std::size_t at = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const walk& found = walks[k];
        const auto met = std::lower_bound(found.starts.begin(), found.starts.end(), at);
        if (met != found.starts.end() && *met == at) {
            const auto available = static_cast<std::size_t>(found.starts.end() - met);
            const std::size_t taken = std::min(available, rows - truth.starts.size());
            truth.starts.insert(truth.starts.end(), met, met + static_cast<std::ptrdiff_t>(taken));
            at = taken < available ? *(met + static_cast<std::ptrdiff_t>(taken)) : found.end;
        }
        walk_scanlines(data, size, width, at, piece_stop(k), rows, truth);
        at = truth.end;
        if (truth.how != walk_end::stop_reached) break;
    }
    starts.swap(truth.starts);
    flat_from = static_cast<int>(starts.size());
    flat_start = at;
    return truth.how == walk_end::rows_done || truth.how == walk_end::flat;
}

float* row_of(const pixel_cursor& cursor, int y) { return cursor.row + static_cast<std::ptrdiff_t>(y) * cursor.pitch; }

// Decodes scanlines [first, last) whose packets find_scanlines checked.
void decode_rows(const pixel_bytes& bytes, const std::vector<std::size_t>& starts, const pixel_cursor& cursor,
                 int width, int first, int last) {
    const std::size_t channel = static_cast<std::size_t>(width);
    std::vector<unsigned char> scanline(4 * channel + copy_block);
    unsigned char* const planes = scanline.data();
    const unsigned char* const end = bytes.data() + bytes.size();
    const conversion_path path = best_conversion_path();
    const bool bypass_cache = bypass_cache_for(width, static_cast<int>(starts.size()));
    for (int y = first; y < last; ++y) {
        const unsigned char* in = bytes.data() + starts[static_cast<std::size_t>(y)] + 4;
        for (std::size_t k = 0; k < 4; ++k) decode_packets(in, end, planes + k * channel, planes + (k + 1) * channel);
        convert_planar_scanline(planes, width, row_of(cursor, y), path, bypass_cache);
    }
}

// Refusals are rare: the picture is read again on one thread, which records
// the same reason as a load on one thread does.
bool read_again_on_one_thread(const byte_source& source, const pixel_cursor& cursor, int width, int height) {
    byte_source again(source.path());
    int read_height = 0, read_width = 0;
    if (!read_radiance_header(again, read_height, read_width) || read_height != height || read_width != width)
        return brevane::refuse("the file changed while it was read");
    pixel_cursor start(cursor.row, width, static_cast<int>(cursor.pitch));
    return read_rle_scanlines(again, start, width, height);
}

}  // namespace

bool threads_pay_for(int width, int height) {
    return ts::threads() > 1 && is_rle_width(width) && std::int64_t{width} * height >= HDR_THREADED_MIN_PIXELS;
}

bool read_rle_scanlines_threaded(byte_source& source, pixel_cursor& cursor, int width, int height) {
    const std::int64_t left = source.bytes_left();
    const std::int64_t limit = std::min(left, maximum_pixel_bytes(width, height));
    if (left < 0 || limit > INT_MAX - static_cast<std::int64_t>(fast_window))
        return read_rle_scanlines(source, cursor, width, height);
    const pixel_bytes bytes(source, static_cast<std::size_t>(limit));
    if (bytes.data() == nullptr) return brevane::refuse("no memory for the file's " + std::to_string(limit) + " bytes");
    std::vector<std::size_t> starts;
    starts.reserve(static_cast<std::size_t>(height));
    int flat_from = 0;
    std::size_t flat_start = 0;
    // The flat rest is fixed-size: refused now when it is cut short.
    if (!find_scanlines(bytes.data(), bytes.size(), width, height, starts, flat_from, flat_start) ||
        static_cast<std::int64_t>(bytes.size() - flat_start) < 4 * std::int64_t{height - flat_from} * width)
        return read_again_on_one_thread(source, cursor, width, height);

    // Bands of a few rows each, several per thread, so that threads that
    // finish early take more.
    const int bands = std::min(flat_from, 8 * ts::threads());
    ts::parallel_for(bands, [&](int band) {
        const int first = static_cast<int>(std::int64_t{flat_from} * band / bands);
        const int last = static_cast<int>(std::int64_t{flat_from} * (band + 1) / bands);
        decode_rows(bytes, starts, cursor, width, first, last);
    });
    for (int y = flat_from; y < height; ++y)
        convert_flat_pixels(bytes.data() + flat_start + 4 * static_cast<std::size_t>(y - flat_from) * width, width,
                            row_of(cursor, y));
    return true;
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
