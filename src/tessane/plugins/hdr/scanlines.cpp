/*
 * Decodes the pixel data of a Radiance picture into float rows. read_rle_scanlines drives it: a
 * coded scanline is four channels of packets, unpacked one after another into a planar buffer and
 * then converted to one row of floats, while a width or marker that rules out coding sends the
 * remaining pixels through read_flat_pixels. decode_channel chooses between a block-copying
 * decoder, used while fast_window bytes are buffered, and an exact one for the file's tail. All of
 * them share the source's position, so each step must skip exactly the bytes it used.
 */
#include "scanlines.hpp"

#include "planar_scanline.hpp"
#include "rgbe.hpp"

#include "brevane/refusal.hpp"
#include "brevane/stop_request.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {
namespace {

static_assert(byte_source::chunk_bytes >= fast_window, "a chunk must hold the longest packet and its slack");

// Reasons for a bad packet, recorded where decoding stops.
unsigned char* packet_overrun() {
    brevane::set_refusal("run-length packet runs past the scanline end");
    return nullptr;
}

unsigned char* empty_packet() {
    brevane::set_refusal("run-length packet of length 0");
    return nullptr;
}

unsigned char* file_ends_in_scanline() {
    brevane::set_refusal("the file ends inside a run-length scanline");
    return nullptr;
}

// Copies and fills in whole blocks, passing the count by less than a block.
void copy_blocks(unsigned char* out, const unsigned char* in, std::size_t count) {
    // The count is rounded up to whole blocks, on the reading side as well as the writing side, so
    // both buffers need that slack. A count of copy_block + 1 moves two blocks.
    for (std::size_t i = 0; i < count; i += copy_block) std::memcpy(out + i, in + i, copy_block);
}

void fill_blocks(unsigned char* out, unsigned char value, std::size_t count) {
    unsigned char block[copy_block];
    std::memset(block, value, copy_block);
    for (std::size_t i = 0; i < count; i += copy_block) std::memcpy(out + i, block, copy_block);
}

// Decodes packets while a whole window is buffered; answers how far it got.
// Null when a packet is invalid.
unsigned char* decode_buffered_packets(byte_source& source, unsigned char* out, unsigned char* const end) {
    // At least fast_window bytes must be buffered, or the unsigned subtraction below wraps. A
    // packet starting exactly at the last safe position still has a full window ahead of it.
    const unsigned char* const start = source.position();
    const unsigned char* in = start;
    out = decode_packets(in, start + (source.buffered() - fast_window), out, end);
    source.skip(static_cast<std::size_t>(in - start));
    return out;
}

// The same for one packet, exactly, near the end of the file.
unsigned char* decode_last_packet(byte_source& source, unsigned char* out, unsigned char* const end) {
    const std::size_t have = source.buffered();
    const unsigned char* in = source.position();
    const std::size_t left = static_cast<std::size_t>(end - out);
    // No packet is shorter than 2 bytes, so in[0] and in[1] are both readable past this test.
    if (have < 2) return file_ends_in_scanline();
    const std::size_t c = in[0];
    if (c > 128) {
        const std::size_t n = c - 128;
        if (n > left) return packet_overrun();
        std::memset(out, in[1], n);
        source.skip(2);
        return out + n;
    }
    if (c == 0) return empty_packet();
    if (c > left) return packet_overrun();
    // The literal needs its count byte too: c = 5 takes 6 bytes.
    if (have < 1 + c) return file_ends_in_scanline();
    std::memcpy(out, in + 1, c);
    source.skip(1 + c);
    return out + c;
}

// Fills [out, end) with one channel's packets. Writes may pass end by less
// than copy_block bytes.
bool decode_channel(byte_source& source, unsigned char* out, unsigned char* const end) {
    while (out < end) {
        // A short fill is no error here: it means the file is nearly used up, and the exact
        // decoder then takes one packet per turn.
        if (source.buffered() < fast_window) source.fill(fast_window);
        out = source.buffered() >= fast_window ? decode_buffered_packets(source, out, end)
                                               : decode_last_packet(source, out, end);
        if (out == nullptr) return false;
    }
    return true;
}

}  // namespace

// Moves in past each packet it finishes and stops when the channel is full or in passes last_safe.
// A count byte above 128 is a run: 131 repeats the next byte 3 times. 1 to 128 is that many
// literal bytes. On a bad packet in stays at its count byte.
unsigned char* decode_packets(const unsigned char*& in, const unsigned char* last_safe, unsigned char* out,
                              unsigned char* const end) {
    while (out < end && in <= last_safe) {
        const std::size_t left = static_cast<std::size_t>(end - out);
        const std::size_t c = in[0];
        if (c > 128) {
            const std::size_t n = c - 128;
            // Testing against left before writing is what keeps the spill past end below one
            // block.
            if (n > left) return packet_overrun();
            fill_blocks(out, in[1], n);
            in += 2;
            out += n;
        } else {
            if (c == 0) return empty_packet();
            if (c > left) return packet_overrun();
            copy_blocks(out, in + 1, c);
            in += 1 + c;
            out += c;
        }
    }
    return out;
}

void convert_flat_pixels(const unsigned char* in, int count, float* out) {
    for (int i = 0; i < count; ++i, in += 4, out += 3) rgbe_to_float(in[0], in[1], in[2], in[3], out);
}

bool read_flat_pixels(byte_source& source, pixel_cursor& cursor, std::int64_t count) {
    while (count > 0) {
        if (brevane::stop_requested()) return brevane::refuse(brevane::stopped_reason);
        if (source.buffered() < 4 && source.fill(4) < 4)
            return brevane::refuse("the file ends " + std::to_string(count) + " pixels before the picture does");
        // Only whole pixels are taken: of 10 buffered bytes 8 are used, and the other 2 wait for
        // the next fill.
        const std::int64_t whole = static_cast<std::int64_t>(source.buffered() / 4);
        const int n = static_cast<int>(std::min<std::int64_t>({count, cursor.left_in_row(), whole}));
        convert_flat_pixels(source.position(), n, cursor.current());
        source.skip(4 * static_cast<std::size_t>(n));
        cursor.advance(n);
        count -= n;
    }
    return true;
}

bool read_rle_scanlines(byte_source& source, pixel_cursor& cursor, int width, int height) {
    // Widened before multiplying, since width * height can exceed an int.
    const std::int64_t pixels = std::int64_t{width} * height;
    if (!is_rle_width(width)) return read_flat_pixels(source, cursor, pixels);
    const std::size_t channel = static_cast<std::size_t>(width);
    // Channels are decoded in plane order, so a spill past one plane lands in the next, which is
    // overwritten afterwards. The extra block takes the spill of the last plane.
    std::vector<unsigned char> scanline(4 * channel + copy_block);
    unsigned char* const planes = scanline.data();
    const conversion_path path = best_conversion_path();
    const bool bypass_cache = bypass_cache_for(width, height);
    for (int y = 0; y < height; ++y) {
        if (brevane::stop_requested()) return brevane::refuse(brevane::stopped_reason);
        unsigned char marker[4];
        if (!source.read(marker, 4)) return brevane::refuse("the file ends before scanline " + std::to_string(y));
        if (!is_rle_marker(marker)) {
            // The rest of the picture is flat, starting with these 4 bytes.
            rgbe_to_float(marker[0], marker[1], marker[2], marker[3], cursor.current());
            cursor.advance(1);
            // Subtracts the finished rows and the pixel just stored: at 100 by 50 with y = 3, 5000
            // - 300 - 1 = 4699 remain.
            return read_flat_pixels(source, cursor, pixels - std::int64_t{y} * width - 1);
        }
        // The width is stored high byte first: 7 and 128 make 7 * 256 + 128 = 1920.
        if (marker[2] * 256 + marker[3] != width)
            return brevane::refuse("scanline " + std::to_string(y) + " is marked " +
                                   std::to_string(marker[2] * 256 + marker[3]) + " pixels wide; the picture is " +
                                   std::to_string(width));
        // The reason is already recorded by the packet decoder, so a plain false is enough.
        for (std::size_t k = 0; k < 4; ++k)
            if (!decode_channel(source, planes + k * channel, planes + (k + 1) * channel)) return false;
        convert_planar_scanline(planes, width, cursor.current(), path, bypass_cache);
        cursor.advance(width);
    }
    return true;
}

// A third byte below 128 limits the marked width to 127 * 256 + 255 = 32767.
bool is_rle_marker(const unsigned char* bytes) { return bytes[0] == 2 && bytes[1] == 2 && bytes[2] < 128; }

bool is_rle_width(int width) { return width >= min_rle_width && width <= max_rle_width; }

std::int64_t minimum_pixel_bytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t rows = height;
    if (!is_rle_width(width)) return 4 * std::int64_t{width} * rows;
    // Every packet is 2 bytes or more and gives at most 128 bytes of a channel;
    // a scanline coded flat takes more than this.
    const std::int64_t packets_per_channel = (std::int64_t{width} + 127) / 128;
    // The marker's 4 bytes plus 2 bytes per packet in four channels: width 1024 needs 8 packets a
    // channel, so 4 + 4 * 2 * 8 = 68 bytes a row.
    return rows * (4 + 4 * 2 * packets_per_channel);
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
