#pragma once
/// @file
/// What a medium says about itself in words: the container's tags, the
/// chosen streams' tags and the chapters.
///
/// Tag names: the common ones are given lower case whatever the file
/// spells them (`title`, `artist`, `album`, `album_artist`, `date`,
/// `track`, `disc`, `genre`, `comment`, `copyright`, `license`,
/// `language`, `encoder`; `TRACKNUMBER` is `track`, `DESCRIPTION` is
/// `comment`, `SOFTWARE` is `encoder`, as FFmpeg names them); every other
/// key as the file has it.
///
/// Bounds, so a file cannot make the lists huge: at most `most_tags` tags
/// in each list, keys of up to `longest_tag_key` bytes, values of up to
/// `longest_tag_value` bytes; a tag past a bound is left out whole (never
/// cut short) and counted in `dropped`. A key met again keeps its first
/// value. Chapters: at most `most_chapters`, in the order of their starts;
/// a chapter that ends before it starts, or after the next one starts, is
/// cut to end there (so they never overlap nor go backwards); one with a
/// time that is not a finite number is left out and counted.
#include "corvane/cv/export.hpp"
#include "corvane/cv/properties.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

constexpr std::size_t most_tags = 1000;
constexpr std::size_t longest_tag_key = 256;
constexpr std::size_t longest_tag_value = 64 * 1024;
constexpr std::size_t most_chapters = 1000;

/// A stretch of the medium with a name, in seconds from its start.
struct chapter {
    double start = 0;
    double end = 0;
    std::string title;
};

struct media_tags {
    property_list container;  ///< the file's own
    property_list video;      ///< the video stream's
    property_list audio;      ///< the audio stream's
    std::vector<chapter> chapters;
    std::size_t dropped = 0;  ///< tags and chapters left out by the bounds

    bool empty() const { return container.empty() && video.empty() && audio.empty() && chapters.empty(); }
};

/// The name a tag is given: a common one lower case (the table above),
/// another as it is.
CORVANE_CV_EXPORT std::string tag_name(const std::string& key);

/// Adds a tag to a list within the bounds; false (and `dropped` counted)
/// when it is left out. An empty value adds nothing and is not counted.
CORVANE_CV_EXPORT bool add_tag(property_list& list, const std::string& key, const std::string& value,
                               std::size_t& dropped);

/// Adds a chapter; the list is put in order by order_chapters().
CORVANE_CV_EXPORT bool add_chapter(media_tags& tags, double start, double end, const std::string& title);

/// Sorts the chapters by their starts and cuts each to end at or before the
/// next one's start and not before its own.
CORVANE_CV_EXPORT void order_chapters(std::vector<chapter>& chapters);

/// The tags as properties: `tag.KEY`, `video.tag.KEY`, `audio.tag.KEY`,
/// `chapters` (their count, when there are any) with `chapter.N.start`,
/// `chapter.N.end` (seconds) and `chapter.N.title` from N = 0, and
/// `tags.dropped` when the bounds left any out.
CORVANE_CV_EXPORT void append_tag_properties(property_list& list, const media_tags& tags);

/// The query parameters with which a store's URI sets a tag of the file,
/// above the ones it is given: title, artist, album, album_artist, date,
/// track, disc, genre, comment, copyright, encoder.
CORVANE_CV_EXPORT const std::vector<std::string>& tag_parameters();

/// The tags given, with those the URI's query sets put in their place
/// (`?title=...`; `?language=...` sets the streams' language).
CORVANE_CV_EXPORT media_tags with_query_tags(const media_tags& given, const std::string& uri);

/// Whether a query parameter is one of tag_parameters() or `language`.
CORVANE_CV_EXPORT bool is_tag_parameter(const std::string& name);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
