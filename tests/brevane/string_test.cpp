/*
 * Checks the conversion between byte strings and wide strings in both directions. Valid UTF-8
 * becomes one wide unit per code point, and each byte that cannot be decoded becomes an escape of
 * its own, from 0xDC80 to 0xDCFF. Because to_string turns those escapes back into their bytes, any
 * byte string should survive the round trip, which the tests try on a table, on short strings
 * exhaustively and on mixed text. Wide units that are neither scalars nor escapes come out as the
 * replacement character.
 */
#include <brevane/string.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv = vesk::brevane;

namespace {

// The escape an undecodable byte decodes to.
constexpr char32_t esc(unsigned char byte) { return 0xDC00 + byte; }

// Both texts are string objects and not pointers, so the row with an embedded nul keeps all three
// of its characters. The label goes into the trace of a failing row.
struct decoding {
    const char* what;
    std::string utf8;
    std::wstring wide;
};

// Makes one wchar_t of each value without checking it, so tests can also build lone surrogates and
// 0x110000. It needs a wchar_t wide enough for 0x10FFFF; a 16-bit one would cut 0x1F600 to 0xF600.
std::wstring units(std::initializer_list<char32_t> values) {
    std::wstring out;
    for (char32_t value : values) out += static_cast<wchar_t>(value);
    return out;
}

}  // namespace

TEST(ToWstring, DecodesValidAndEscapesInvalidPerTable) {
    // A worked row: E2 82 AC carries the bits 2, 02 and 2C, and 0x2000 + 0x80 + 0x2C is 0x20AC.
    // Without its last byte the same sequence gives the escapes 0xDCE2 and 0xDC82. Some literals
    // are split, as in "\x82" "A", because a hex escape takes in every hex digit that follows it.
    const std::vector<decoding> table = {
        {"empty", "", L""},
        {"ascii", "Az~", L"Az~"},
        {"embedded nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"last 1-byte", "\x7F", units({0x7F})},
        {"first 2-byte", "\xC2\x80", units({0x80})},
        {"2-byte", "\xC3\xA9", units({0xE9})},
        {"last 2-byte", "\xDF\xBF", units({0x7FF})},
        {"first 3-byte", "\xE0\xA0\x80", units({0x800})},
        {"3-byte", "\xE2\x82\xAC", units({0x20AC})},
        {"before surrogates", "\xED\x9F\xBF", units({0xD7FF})},
        {"after surrogates", "\xEE\x80\x80", units({0xE000})},
        {"last 3-byte", "\xEF\xBF\xBF", units({0xFFFF})},
        {"first 4-byte", "\xF0\x90\x80\x80", units({0x10000})},
        {"4-byte", "\xF0\x9F\x98\x80", units({0x1F600})},
        {"last scalar", "\xF4\x8F\xBF\xBF", units({0x10FFFF})},
        {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", units({'a', 0xE9, 0x20AC, 0x1F600, 'z'})},
        // Bytes that can never lead a sequence.
        {"stray continuation", "\x80", units({esc(0x80)})},
        {"stray continuations", "a\xBF\x80z", units({'a', esc(0xBF), esc(0x80), 'z'})},
        {"FE", "\xFE", units({esc(0xFE)})},
        {"FF", "\xFF", units({esc(0xFF)})},
        {"Latin-1 name", "caf\xE9.wav", units({'c', 'a', 'f', esc(0xE9), '.', 'w', 'a', 'v'})},
        {"F5 lead", "\xF5\x80\x80\x80", units({esc(0xF5), esc(0x80), esc(0x80), esc(0x80)})},
        // Overlong forms: each byte is escaped on its own.
        {"overlong nul", "\xC0\x80", units({esc(0xC0), esc(0x80)})},
        {"overlong 2-byte", "\xC1\xBF", units({esc(0xC1), esc(0xBF)})},
        {"overlong 3-byte", "\xE0\x80\x80", units({esc(0xE0), esc(0x80), esc(0x80)})},
        {"overlong 3-byte top", "\xE0\x9F\xBF", units({esc(0xE0), esc(0x9F), esc(0xBF)})},
        {"overlong 4-byte", "\xF0\x80\x80\x80", units({esc(0xF0), esc(0x80), esc(0x80), esc(0x80)})},
        {"overlong 4-byte top", "\xF0\x8F\xBF\xBF", units({esc(0xF0), esc(0x8F), esc(0xBF), esc(0xBF)})},
        // Surrogates and values past U+10FFFF.
        {"high surrogate", "\xED\xA0\x80", units({esc(0xED), esc(0xA0), esc(0x80)})},
        {"low surrogate", "\xED\xBF\xBF", units({esc(0xED), esc(0xBF), esc(0xBF)})},
        {"past U+10FFFF", "\xF4\x90\x80\x80", units({esc(0xF4), esc(0x90), esc(0x80), esc(0x80)})},
        // A sequence cut short: every byte of it is escaped, and decoding
        // resumes at the byte that broke it.
        {"cut 2-byte at end", "\xC3", units({esc(0xC3)})},
        {"cut 3-byte at end", "\xE2\x82", units({esc(0xE2), esc(0x82)})},
        {"cut 4-byte at end", "\xF0\x9F\x98", units({esc(0xF0), esc(0x9F), esc(0x98)})},
        {"cut 3-byte then ascii", "\xE2\x82" "A", units({esc(0xE2), esc(0x82), 'A'})},
        {"cut 4-byte then ascii", "\xF0\x9F" "A", units({esc(0xF0), esc(0x9F), 'A'})},
        {"cut 2-byte then lead", "\xC3\xC3\xA9", units({esc(0xC3), 0xE9})},
        {"cut 3-byte then 4-byte", "\xE2\x82\xF0\x9F\x98\x80", units({esc(0xE2), esc(0x82), 0x1F600})},
        {"lead alone before ascii", "\xE2" "ab", units({esc(0xE2), 'a', 'b'})},
    };
    for (const decoding& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(bv::to_wstring(row.utf8), row.wide);
    }
}

TEST(ToWstring, EveryShortByteStringComesBackUnchanged) {
    // Every one- and two-byte string: one unit per byte at most, nothing read
    // past the end, and the bytes again from to_string.
    for (int first = 0; first < 256; ++first) {
        // A second of -1 stands for no second byte, so each first byte is tried alone and then
        // with all 256 followers.
        for (int second = -1; second < 256; ++second) {
            std::string text(1, static_cast<char>(first));
            if (second >= 0) text += static_cast<char>(second);
            const std::wstring wide = bv::to_wstring(text);
            ASSERT_GE(wide.size(), 1u);
            // C3 A9 decodes to one unit and FF FF to two escapes, so the count of units lies
            // between one and the count of bytes.
            ASSERT_LE(wide.size(), text.size());
            ASSERT_EQ(bv::to_string(wide), text) << first << " " << second;
        }
    }
}

TEST(ToString, EncodesScalarsRestoresEscapedBytesAndReplacesTheRest) {
    const std::string valid = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(bv::to_string(bv::to_wstring(valid)), valid);
    // Puts undecodable bytes before and after valid text: a lone FF, a three-byte sequence cut
    // short by "c", a Latin-1 E9 and an overlong nul. The literal is split before "caf" because c,
    // a and f are hex digits.
    const std::string mixed = "\xFF" + valid + "\xE2\x82" "caf\xE9\xC0\x80";
    EXPECT_EQ(bv::to_string(bv::to_wstring(mixed)), mixed);
    EXPECT_EQ(bv::to_string(units({esc(0x80), esc(0xFF)})), "\x80\xFF");
    // Only the escapes of bytes 0x80..0xFF stand for bytes; other surrogates do not.
    EXPECT_EQ(bv::to_string(units({0xDC7F})), "\xEF\xBF\xBD");
    // EF BF BD is U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ(bv::to_string(units({0xD800})), "\xEF\xBF\xBD");
    // One past the last code point, 0x10FFFF.
    EXPECT_EQ(bv::to_string(units({0x110000})), "\xEF\xBF\xBD");
    EXPECT_EQ(bv::to_string(L""), "");
}
