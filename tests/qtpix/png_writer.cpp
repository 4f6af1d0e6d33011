/*
 * Builds a PNG byte by byte and leaves only the compression to Qt. The rows are checked against
 * the layout, given a filter byte each and compressed; then the signature and the chunks go out in
 * the order PNG asks for, palette and transparency ahead of the pixel data. Mismatched rows and a
 * failed stream throw.
 */
#include "png_writer.hpp"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace qtpix_test {
namespace {

std::uint32_t crc32(const std::string& bytes) {
    // Built on the first call and kept for later ones; each entry is the remainder of one byte
    // value after eight shift steps.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char byte : bytes) c = table[(c ^ byte) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

std::string big_endian(std::uint32_t value) {
    // The braces make a string of exactly four characters, zero bytes included.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

void write_chunk(std::ofstream& out, const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The length counts the data alone, while the checksum also covers the type.
    out << big_endian(static_cast<std::uint32_t>(data.size())) << body << big_endian(crc32(body));
}

int channels_of(int colour_type) {
    switch (colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

}  // namespace

void write_png(const std::string& path, const png_layout& layout, const std::vector<unsigned char>& rows,
               const std::vector<palette_entry>& palette) {
    // Rounds up to whole bytes: 11 pixels of 1 bit give (11 + 7) / 8 = 2.
    const std::size_t row_bytes =
        (static_cast<std::size_t>(layout.width) * channels_of(layout.colour_type) * layout.bit_depth + 7) / 8;
    if (!rows.empty() && rows.size() != row_bytes * static_cast<std::size_t>(layout.height))
        throw std::invalid_argument("rows do not match the layout");
    // Every scan line gets filter type 0.
    QByteArray filtered(static_cast<qsizetype>((row_bytes + 1) * static_cast<std::size_t>(layout.height)), '\0');
    // Without rows the zeros from the constructor stay, both as filter bytes and as pixels.
    if (!rows.empty())
        for (int y = 0; y < layout.height; ++y)
            std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y * row_bytes), row_bytes,
                        filtered.begin() + static_cast<qsizetype>(y * (row_bytes + 1) + 1));
    // qCompress puts the length in front of the zlib stream.
    const QByteArray compressed = qCompress(filtered, 9).mid(4);

    std::ofstream out(path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n";
    // The three closing zeros are the compression method, the filter method and no interlacing.
    write_chunk(out, "IHDR",
                big_endian(static_cast<std::uint32_t>(layout.width)) + big_endian(static_cast<std::uint32_t>(layout.height)) +
                    std::string{static_cast<char>(layout.bit_depth), static_cast<char>(layout.colour_type), 0, 0, 0});
    if (!palette.empty()) {
        std::string plte, trns;
        bool translucent = false;
        for (const palette_entry& entry : palette) {
            plte += {static_cast<char>(entry.red), static_cast<char>(entry.green), static_cast<char>(entry.blue)};
            trns += static_cast<char>(entry.alpha);
            translucent = translucent || entry.alpha != 255;
        }
        write_chunk(out, "PLTE", plte);
        // One entry below 255 is enough to write the alpha of all entries.
        if (translucent) write_chunk(out, "tRNS", trns);
    }
    write_chunk(out, "IDAT", std::string(compressed.constData(), static_cast<std::size_t>(compressed.size())));
    write_chunk(out, "IEND", "");
    // A failed open also leaves the stream in a failed state, so it is caught here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace qtpix_test
