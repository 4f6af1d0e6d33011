/*
 * Turns a parsed manifest into a flat run of fields and back. Both directions walk one fixed field
 * order with no tags in between, so a field added, dropped or moved in the writer needs the same
 * change in the reader. Lists go out as a 32-bit count followed by their items. The reader fills a
 * local manifest, stops at the first field that does not fit, and hands the result over once the
 * whole record has been accepted.
 */
#include "brevane/manifest_record.hpp"

#include "brevane/byte_record.hpp"

namespace vesk {
namespace brevane {
namespace {

// Far more than any manifest holds; a count above it means damaged bytes.
constexpr std::uint32_t most_items = 1 << 16;

void put_words(byte_record_writer& out, const std::vector<std::string>& words) {
    out.u32(static_cast<std::uint32_t>(words.size()));
    for (const std::string& word : words) out.text(word);
}

// On false, words may already be resized and partly filled, so the caller has to drop it, as
// read_manifest_record does with its local manifest.
bool get_words(byte_record_reader& in, std::vector<std::string>& words) {
    std::uint32_t count = 0;
    // The count is checked before the resize, so a damaged one cannot ask for a huge allocation:
    // with 10 bytes left, a count of 11 fails here. This relies on each word taking at least one
    // byte in the record, even an empty one.
    if (!in.u32(count) || count > most_items || count > in.left()) return false;
    words.resize(count);
    for (std::string& word : words)
        if (!in.text(word)) return false;
    return true;
}

}  // namespace

void append_manifest_record(const manifest& description, std::string& out) {
    byte_record_writer record(out);
    record.text(description.library);
    record.text(description.type);
    put_words(record, description.roles);
    put_words(record, description.accepts);
    put_words(record, description.reads);
    put_words(record, description.writes);
    record.u32(static_cast<std::uint32_t>(description.magic.size()));
    for (const magic_signature& signature : description.magic) {
        record.text(signature.text);
        record.u32(static_cast<std::uint32_t>(signature.parts.size()));
        for (const magic_signature::part& part : signature.parts) {
            record.u64(part.offset);
            record.text(part.bytes);
        }
    }
    record.u32(static_cast<std::uint32_t>(description.parameters.size()));
    for (const parameter_spec& parameter : description.parameters) {
        record.text(parameter.role);
        record.text(parameter.name);
        record.text(parameter.type);
        // The bounds may be negative and travel as their 64-bit pattern: a low of -1 is written as
        // 18446744073709551615, and the cast in read_manifest_record makes it -1 again.
        record.u64(static_cast<std::uint64_t>(parameter.low));
        record.u64(static_cast<std::uint64_t>(parameter.high));
        put_words(record, parameter.choices);
        record.text(parameter.fallback);
        record.text(parameter.help);
    }
    record.u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(description.merit)));
    record.u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(description.abi)));
}

bool read_manifest_record(const char* bytes, std::size_t size, const std::string& path, manifest& out) {
    byte_record_reader in(bytes, size);
    manifest description;
    description.path = path;
    description.name = module_name_of(path);
    if (!in.text(description.library) || !is_bare_file_name(description.library) || !in.text(description.type) ||
        !get_words(in, description.roles) || !get_words(in, description.accepts) ||
        !get_words(in, description.reads) || !get_words(in, description.writes))
        return false;
    std::uint32_t count = 0;
    if (!in.u32(count) || count > most_items || count > in.left()) return false;
    description.magic.resize(count);
    for (magic_signature& signature : description.magic) {
        std::uint32_t parts = 0;
        // A signature with no parts is refused, and the number of parts is bounded before the
        // resize below.
        if (!in.text(signature.text) || !in.u32(parts) || parts == 0 || parts > max_magic_reach ||
            parts > in.left())
            return false;
        signature.parts.resize(parts);
        for (magic_signature::part& part : signature.parts) {
            std::uint64_t offset = 0;
            // The offset is tested first so that max_magic_reach - offset cannot wrap around. Were
            // the reach 16, an offset of 12 would allow a part of 1 to 4 bytes, the longest ending
            // exactly at the reach.
            if (!in.u64(offset) || offset >= max_magic_reach || !in.text(part.bytes) || part.bytes.empty() ||
                part.bytes.size() > max_magic_reach - offset)
                return false;
            part.offset = static_cast<std::size_t>(offset);
        }
    }
    if (!in.u32(count) || count > most_items || count > in.left()) return false;
    description.parameters.resize(count);
    for (parameter_spec& parameter : description.parameters) {
        std::uint64_t low = 0, high = 0;
        if (!in.text(parameter.role) || !in.text(parameter.name) || !in.text(parameter.type) || !in.u64(low) ||
            !in.u64(high) || !get_words(in, parameter.choices) || !in.text(parameter.fallback) ||
            !in.text(parameter.help))
            return false;
        parameter.low = static_cast<long long>(low);
        parameter.high = static_cast<long long>(high);
    }
    std::uint64_t merit = 0, abi = 0;
    // Bytes left over after the last field fail the record, so size must be its exact length.
    if (!in.u64(merit) || !in.u64(abi) || in.left() != 0) return false;
    // Narrows a stored 64-bit value to int, refusing one that int cannot hold instead of cutting
    // it down: 2147483647 passes, 2147483648 does not.
    const auto as_int = [](std::uint64_t value, int& into) {
        const auto signed_value = static_cast<std::int64_t>(value);
        if (signed_value < INT32_MIN || signed_value > INT32_MAX) return false;
        into = static_cast<int>(signed_value);
        return true;
    };
    if (!as_int(merit, description.merit) || !as_int(abi, description.abi)) return false;
    // The caller's manifest is touched only here, so a failed read leaves it as it was.
    out = std::move(description);
    return true;
}

}  // namespace brevane
}  // namespace vesk
