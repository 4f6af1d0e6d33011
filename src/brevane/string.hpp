#pragma once
/// @file
/// Text types of the framework. Standard strings give the value semantics and
/// small-string storage the framework needs; wide text is UTF-32 on this platform.
#include <string>

namespace vesk {
namespace brevane {

using string = std::string;
using wstring = std::wstring;

/// Byte strings (file names above all) need not be UTF-8, so the two
/// conversions escape what does not decode the way Python's "surrogateescape"
/// does, and every byte string comes back from to_string(to_wstring(bytes))
/// unchanged.

/// Decodes UTF-8. Every byte that does not belong to a well-formed sequence
/// (stray continuation bytes, overlong forms, encoded surrogates, values past
/// U+10FFFF, each byte of a sequence cut short) becomes the lone surrogate
/// U+DC00 + byte, U+DC80..U+DCFF.
wstring to_wstring(const string& utf8);

/// Encodes wide text as UTF-8. U+DC80..U+DCFF become the single bytes 0x80..0xFF
/// again; other surrogates and values past U+10FFFF become U+FFFD. Wide text
/// that holds such escapes of its own, or escapes whose bytes happen to form
/// UTF-8, does not come back unchanged from to_wstring(to_string(wide)).
string to_string(const wstring& wide);

}  // namespace brevane
}  // namespace vesk
