#pragma once
// Text types of the framework. Standard strings give the value semantics and
// small-string storage the framework needs; wide text is UTF-32 on this platform.
#include <string>

namespace vesk {
namespace brevane {

using string = std::string;
using wstring = std::wstring;

// Decodes UTF-8. Every byte that does not start a well-formed sequence (stray
// continuation bytes, overlong forms, surrogates, values past U+10FFFF, a
// sequence cut short) becomes one U+FFFD.
wstring to_wstring(const string& utf8);

// Encodes wide text as UTF-8; values that are not Unicode scalars become U+FFFD.
string to_string(const wstring& wide);

}  // namespace brevane
}  // namespace vesk
