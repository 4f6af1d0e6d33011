#pragma once
/// @file
/// File signatures ("magic bytes") a manifest declares for the formats its
/// module reads, so that a file is found by its content when its name says
/// nothing: no extension, or one no module claims.
///
/// A signature is one or more OFFSET:HEX parts joined by '+', all of which
/// must match: "0:89504e47" (PNG), "0:52494646+8:57415645" (RIFF ... WAVE).
/// OFFSET is a decimal byte offset below max_magic_reach; HEX an even number
/// of hexadecimal digits, at least one byte.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace brevane {

/// How far into a file signatures may look; discovery reads no more than this.
constexpr std::size_t max_magic_reach = 512;

struct magic_signature {
    struct part {
        std::size_t offset;
        std::string bytes;
    };
    std::vector<part> parts;
    std::string text;  // as the manifest wrote it, in lower case

    /// Whether the first bytes of a file carry the signature.
    bool matches(const std::string& head) const;
    /// Bytes of a file the signature needs to see.
    std::size_t reach() const;
};

/// One signature word of a manifest; nothing, with error set, when malformed.
std::optional<magic_signature> parse_magic(const std::string& word, std::string& error);

/// Up to max_magic_reach first bytes of a regular file; nothing for one that
/// does not exist, is not a regular file (a FIFO or a device would block or
/// be consumed) or cannot be read.
std::optional<std::string> read_file_head(const std::string& path, std::size_t bytes = max_magic_reach);

}  // namespace brevane
}  // namespace vesk
