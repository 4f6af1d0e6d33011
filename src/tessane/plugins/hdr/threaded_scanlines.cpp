#include "threaded_scanlines.hpp"

#include "brevane/pool.hpp"
#include "planar_scanline.hpp"
#include "scanlines.hpp"
#include "tessane/threads.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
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

// Where each run-length scanline starts, and the row from which the picture
// is flat (height when none is). False where read_rle_scanlines would refuse
// the run-length part: short data, a marker of another width, a packet of
// count 0 or one that passes its channel's end.
bool find_scanlines(const unsigned char* data, std::size_t size, int width, int height,
                    std::vector<std::size_t>& starts, int& flat_from, std::size_t& flat_start) {
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        if (size - at < 4) return false;
        if (!is_rle_marker(data + at)) {
            flat_from = y;
            flat_start = at;
            return true;
        }
        if (data[at + 2] * 256 + data[at + 3] != width) return false;
        starts.push_back(at);
        at += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (int left = width; left > 0;) {
                if (size - at < 2) return false;
                const int c = data[at];
                if (c > 128) {
                    if (c - 128 > left) return false;
                    left -= c - 128;
                    at += 2;
                } else {
                    if (c == 0 || c > left || size - at < std::size_t{1} + c) return false;
                    left -= c;
                    at += 1 + static_cast<std::size_t>(c);
                }
            }
        }
    }
    flat_from = height;
    flat_start = at;
    return true;
}

float* row_of(const pixel_cursor& cursor, int y) { return cursor.row + static_cast<std::ptrdiff_t>(y) * cursor.pitch; }

// Decodes scanlines [first, last) whose packets find_scanlines checked.
void decode_rows(const pixel_bytes& bytes, const std::vector<std::size_t>& starts, const pixel_cursor& cursor,
                 int width, int first, int last) {
    const std::size_t channel = static_cast<std::size_t>(width);
    std::vector<unsigned char> scanline(4 * channel + copy_block);
    unsigned char* const planes = scanline.data();
    const unsigned char* const end = bytes.data() + bytes.size();
    for (int y = first; y < last; ++y) {
        const unsigned char* in = bytes.data() + starts[static_cast<std::size_t>(y)] + 4;
        for (std::size_t k = 0; k < 4; ++k) decode_packets(in, end, planes + k * channel, planes + (k + 1) * channel);
        convert_planar_scanline(planes, width, row_of(cursor, y));
    }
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
    if (bytes.data() == nullptr) return false;
    std::vector<std::size_t> starts;
    starts.reserve(static_cast<std::size_t>(height));
    int flat_from = 0;
    std::size_t flat_start = 0;
    if (!find_scanlines(bytes.data(), bytes.size(), width, height, starts, flat_from, flat_start)) return false;
    // The flat rest is fixed-size: refused now when it is cut short.
    const std::int64_t flat_pixels = std::int64_t{height - flat_from} * width;
    if (static_cast<std::int64_t>(bytes.size() - flat_start) < 4 * flat_pixels) return false;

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
