/*
 * Gathers a medium's tags and chapters within fixed bounds and flattens them into a property list.
 * Entries come in one at a time through add_tag() and add_chapter(), which refuse what is past a
 * bound and count it in a shared `dropped` total. order_chapters() has to run after the last
 * chapter is added, since each end is cut against the chapter that follows. with_query_tags() lays
 * a URI's values over a copy of the tags, and append_tag_properties() writes out whatever it is
 * given, without sorting or checking it again.
 */
#include "corvane/cv/media_tags.hpp"

#include "brevane/uri.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through
// untouched.
std::string lower_case(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The common names, and the spellings files give them.
const std::pair<const char*, const char*> aliases[] = {
    {"title", "title"},         {"artist", "artist"},       {"album", "album"},
    {"album_artist", "album_artist"}, {"albumartist", "album_artist"}, {"date", "date"},
    {"track", "track"},         {"tracknumber", "track"},   {"disc", "disc"},
    {"discnumber", "disc"},     {"genre", "genre"},         {"comment", "comment"},
    {"description", "comment"}, {"copyright", "copyright"}, {"license", "license"},
    {"language", "language"},   {"encoder", "encoder"},     {"software", "encoder"},
};

// The longest time add_chapter() accepts, -1e12, takes 21 characters here, well inside the buffer.
std::string seconds_text(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

}  // namespace

// Lower case serves only for the lookup: "TRACKNUMBER" gives "track", while an unlisted "Mood"
// stays "Mood" and remains distinct from "MOOD".
std::string tag_name(const std::string& key) {
    const std::string lower = lower_case(key);
    for (const auto& alias : aliases)
        if (lower == alias.first) return alias.second;
    return key;
}

bool add_tag(property_list& list, const std::string& key, const std::string& value, std::size_t& dropped) {
    if (value.empty()) return true;
    if (key.empty() || key.size() > longest_tag_key || value.size() > longest_tag_value || list.size() >= most_tags) {
        ++dropped;
        return false;
    }
    // Renaming comes before the search, so "TRACKNUMBER" after "track" counts as the same key: the
    // first value stays and the result is still true.
    const std::string name = tag_name(key);
    for (const property& entry : list)
        if (entry.key == name) return true;
    list.push_back({name, value});
    return true;
}

bool add_chapter(media_tags& tags, double start, double end, const std::string& title) {
    // Past thirty thousand years a time is damage, not a place in the medium.
    const double farthest = 1e12;
    // The comparisons are negated so that NaN, for which every comparison is false, is refused
    // along with the infinities. An end before its start is accepted here and put right by
    // order_chapters().
    if (!(std::fabs(start) <= farthest) || !(std::fabs(end) <= farthest) || tags.chapters.size() >= most_chapters ||
        title.size() > longest_tag_value) {
        ++tags.dropped;
        return false;
    }
    tags.chapters.push_back({start, end, title});
    return true;
}

void order_chapters(std::vector<chapter>& chapters) {
    // Stable, so chapters with equal starts keep the order they were added in.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const chapter& a, const chapter& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        chapter& each = chapters[i];
        // Chapters 0-50, 30-20 and 40-60 become 0-30, 30-30 and 40-60. Raising the end to the
        // start comes last and cannot cause an overlap, as the next start is never smaller after
        // sorting.
        if (i + 1 < chapters.size()) each.end = std::min(each.end, chapters[i + 1].start);
        each.end = std::max(each.end, each.start);
    }
}

void append_tag_properties(property_list& list, const media_tags& tags) {
    const auto add_list = [&](const std::string& prefix, const property_list& entries) {
        for (const property& entry : entries) list.push_back({prefix + entry.key, entry.value});
    };
    add_list("tag.", tags.container);
    add_list("video.tag.", tags.video);
    add_list("audio.tag.", tags.audio);
    if (!tags.chapters.empty()) list.push_back({"chapters", std::to_string(tags.chapters.size())});
    for (std::size_t i = 0; i < tags.chapters.size(); ++i) {
        const std::string prefix = "chapter." + std::to_string(i) + ".";
        list.push_back({prefix + "start", seconds_text(tags.chapters[i].start)});
        list.push_back({prefix + "end", seconds_text(tags.chapters[i].end)});
        if (!tags.chapters[i].title.empty()) list.push_back({prefix + "title", tags.chapters[i].title});
    }
    if (tags.dropped > 0) list.push_back({"tags.dropped", std::to_string(tags.dropped)});
}

const std::vector<std::string>& tag_parameters() {
    static const std::vector<std::string> names = {"title", "artist", "album", "album_artist", "date", "track",
                                                   "disc",  "genre",  "comment", "copyright", "encoder"};
    return names;
}

bool is_tag_parameter(const std::string& name) {
    const auto& names = tag_parameters();
    return name == "language" || std::find(names.begin(), names.end(), name) != names.end();
}

media_tags with_query_tags(const media_tags& given, const std::string& uri) {
    media_tags tags = given;
    const brevane::uri parsed = brevane::parse_uri(uri);
    // The old entry must go first, because add_tag() keeps the value already present. An empty
    // value therefore just removes the tag.
    const auto put = [&](property_list& list, const std::string& key, const std::string& value) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const property& entry) { return entry.key == key; }),
                   list.end());
        add_tag(list, key, value, tags.dropped);
    };
    for (const std::string& name : tag_parameters())
        if (const auto value = parsed.parameter(name)) put(tags.container, name, *value);
    if (const auto language = parsed.parameter("language")) {
        put(tags.video, "language", *language);
        put(tags.audio, "language", *language);
    }
    return tags;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
