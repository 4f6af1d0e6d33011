/*
 * Parses signatures written as OFFSET:HEX parts joined by '+' and tests them against the first
 * bytes of a file. The parts parse_magic yields are what matches compares with a head such as
 * read_file_head returns, and reach tells how long that head must be. Parsing holds each part
 * within max_magic_reach, so a head of that many bytes can decide any parsed signature.
 */
#include "brevane/magic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace vesk {
namespace brevane {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A head too short for a part is a mismatch, and a signature without parts matches nothing.
bool magic_signature::matches(const std::string& head) const {
    for (const part& p : parts)
        if (head.size() < p.offset + p.bytes.size() || head.compare(p.offset, p.bytes.size(), p.bytes) != 0) return false;
    return !parts.empty();
}

// For "0:4142+8:43" this is max(0 + 2, 8 + 1) = 9.
std::size_t magic_signature::reach() const {
    std::size_t furthest = 0;
    for (const part& p : parts) furthest = std::max(furthest, p.offset + p.bytes.size());
    return furthest;
}

std::optional<magic_signature> parse_magic(const std::string& word, std::string& error) {
    magic_signature signature;
    for (const char c : word) signature.text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t begin = 0;
    // With <=, an empty word or a trailing '+' still gives one empty part, which is refused below.
    while (begin <= word.size()) {
        const std::size_t plus = std::min(word.find('+', begin), word.size());
        const std::string text = word.substr(begin, plus - begin);
        const std::size_t colon = text.find(':');
        const std::string offset = colon == std::string::npos ? std::string() : text.substr(0, colon);
        const std::string hex = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        // At most four digits, so std::stoul cannot overflow and throw.
        if (offset.empty() || offset.size() > 4 || offset.find_first_not_of("0123456789") != std::string::npos ||
            hex.empty() || hex.size() % 2 != 0) {
            error = "signature part must be OFFSET:HEX, not '" + text + "'";
            return std::nullopt;
        }
        magic_signature::part part{static_cast<std::size_t>(std::stoul(offset)), {}};
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
            if (high < 0 || low < 0) {
                error = "signature bytes must be hexadecimal, not '" + hex + "'";
                return std::nullopt;
            }
            part.bytes += static_cast<char>(high * 16 + low);
        }
        if (part.offset + part.bytes.size() > max_magic_reach) {
            error = "signature reaches past byte " + std::to_string(max_magic_reach) + ": '" + text + "'";
            return std::nullopt;
        }
        signature.parts.push_back(part);
        begin = plus + 1;
    }
    return signature;
}

std::optional<std::string> read_file_head(const std::string& path, std::size_t bytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; fstat then turns away
    // whatever is not a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> head;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string read_so_far(bytes, '\0');
        std::size_t filled = 0;
        while (filled < bytes) {
            const ssize_t got = ::read(descriptor, &read_so_far[filled], bytes - filled);
            if (got < 0 && errno == EINTR) continue;
            // End of file and a read error both stop here, and the bytes so far are returned,
            // perhaps none.
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        read_so_far.resize(filled);
        head = std::move(read_so_far);
    }
    ::close(descriptor);
    return head;
}

}  // namespace brevane
}  // namespace vesk
