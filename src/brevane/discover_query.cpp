/*
 * Turns a wide-string query into a registry lookup and keeps the answer as plug-in proxies for the
 * caller to iterate. Each query discards the previous result, so iterators taken before it are no
 * longer valid.
 */
#include "brevane/discover_query.hpp"

#include "brevane/registry.hpp"

#include <algorithm>
#include <cwctype>

namespace vesk {
namespace brevane {
namespace detail {
namespace {

// Folds ASCII letters only: "WAV" becomes "wav", while "É" stays as it is.
std::string lower_utf8(const wstring& text) {
    wstring folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](wchar_t c) { return c < 128 ? static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))) : c; });
    return to_string(folded);
}

}  // namespace

discover_query_impl::discover_query_impl() = default;
discover_query_impl::~discover_query_impl() = default;

bool discover_query_impl::operator()(const wstring& library_type, const wstring& role, const wstring& uri) {
    found_.clear();
    for (auto& candidate : registry::instance().candidates(lower_utf8(library_type), lower_utf8(role), to_string(uri)))
        found_.emplace_back(std::move(candidate));
    return !found_.empty();
}

}  // namespace detail
}  // namespace brevane
}  // namespace vesk
