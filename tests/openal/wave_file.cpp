/*
 * Loads a whole wave file into memory and walks its chunks until it meets the sample data. The
 * format chunk has to come first, because its channel count and sample width decide how the data
 * is split into frames and decoded. An unreadable file, a malformed chunk or a sample type not
 * handled here gives an empty optional.
 */
#include "wave_file.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

namespace openal_test {
namespace {

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;

// Goes from the last byte down, so 0x34 0x12 becomes 0x1234 on a host of any byte order; the
// result has room for at most 4 bytes.
std::uint32_t little_endian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

struct format_chunk {
    std::uint16_t tag = 0;
    int channels = 0;
    int frequency = 0;
    int bits = 0;
};

std::optional<format_chunk> parse_format(const unsigned char* p, std::uint32_t size) {
    // The last field read below ends at byte 16.
    if (size < 16) return std::nullopt;
    format_chunk format;
    format.tag = std::uint16_t(little_endian(p, 2));
    format.channels = int(little_endian(p + 2, 2));
    format.frequency = int(little_endian(p + 4, 4));
    format.bits = int(little_endian(p + 14, 2));
    // The extensible form names the real format in the first two bytes of its GUID.
    if (format.tag == format_extensible) {
        if (size < 40) return std::nullopt;
        format.tag = std::uint16_t(little_endian(p + 24, 2));
    }
    return format;
}

bool decode_samples(const format_chunk& format, const unsigned char* p, std::uint32_t bytes, wave_file& wave) {
    if (format.tag == format_pcm && format.bits == 16) {
        wave.pcm16.resize(bytes / 2);
        for (std::size_t i = 0; i < wave.pcm16.size(); ++i) {
            wave.pcm16[i] = std::int16_t(little_endian(p + 2 * i, 2));
            // -32768 becomes exactly -1, while 32767 stays just below 1.
            wave.samples.push_back(float(wave.pcm16[i]) / 32768.0f);
        }
        return true;
    }
    if (format.tag == format_float && format.bits == 32) {
        wave.samples.resize(bytes / 4);
        for (std::size_t i = 0; i < wave.samples.size(); ++i) {
            const std::uint32_t bits = little_endian(p + 4 * i, 4);
            std::memcpy(&wave.samples[i], &bits, 4);
        }
        return true;
    }
    return false;
}

}  // namespace

std::optional<wave_file> read_wave_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty and fails the size test, before memcmp touches
    // any byte.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<format_chunk> format;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const unsigned char* chunk = file.data() + at;
        const std::uint32_t declared = little_endian(chunk + 4, 4);
        const std::size_t available = file.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (declared > available) return std::nullopt;
            format = parse_format(chunk + 8, declared);
            if (!format) return std::nullopt;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Limiting the bits to 16 or 32 and the channels to at least 1 keeps frame_bytes below
            // from being zero.
            if (!format || format->channels <= 0 || (format->bits != 16 && format->bits != 32)) return std::nullopt;
            wave_file wave;
            wave.channels = format->channels;
            wave.frequency = format->frequency;
            wave.declared_data_bytes = declared;
            // Until the device closes, the data runs to the end of the file.
            const std::size_t frame_bytes = std::size_t(format->channels) * std::size_t(format->bits / 8);
            // Drops a frame written only in part: with 4-byte frames, 10 available bytes count as
            // 8.
            wave.data_bytes = std::uint32_t(available / frame_bytes * frame_bytes);
            if (!decode_samples(*format, chunk + 8, wave.data_bytes, wave)) return std::nullopt;
            return wave;
        }
        // Chunks are padded to even length: a declared size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + std::size_t(declared) + (declared & 1);
    }
    return std::nullopt;
}

}  // namespace openal_test
