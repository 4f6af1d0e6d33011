/*
 * Checks the handling of tags and chapters: names brought to a common form, lists that stop
 * growing at fixed bounds, chapters put in order, and tags read from the query part of an output
 * name. Whatever the bounds turn away is added to a count of dropped items, which the tests
 * compare with exact figures.
 */
#include "corvane/cv/media_tags.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace cv = vesk::corvane::cv;

namespace {

TEST(MediaTags, CommonNamesAreLowerCaseAndOthersKeptAsTheyAre) {
    const std::pair<const char*, const char*> cases[] = {
        {"TITLE", "title"},   {"Artist", "artist"},      {"TRACKNUMBER", "track"}, {"DESCRIPTION", "comment"},
        {"SOFTWARE", "encoder"}, {"ALBUMARTIST", "album_artist"}, {"language", "language"},
        {"CUSTOM_KEY", "CUSTOM_KEY"}, {"major_brand", "major_brand"},
    };
    for (const auto& each : cases) EXPECT_EQ(cv::tag_name(each.first), each.second) << each.first;
}

TEST(MediaTags, BoundsLeaveWholeTagsOutAndCountThem) {
    cv::property_list list;
    std::size_t dropped = 0;
    EXPECT_TRUE(cv::add_tag(list, "TITLE", "first", dropped));
    EXPECT_TRUE(cv::add_tag(list, "title", "second", dropped));  // a key met again keeps its first value
    EXPECT_FALSE(cv::add_tag(list, "comment", std::string(cv::longest_tag_value + 1, 'x'), dropped));
    EXPECT_FALSE(cv::add_tag(list, std::string(cv::longest_tag_key + 1, 'k'), "v", dropped));
    // The length limit is inclusive: a value of exactly longest_tag_value characters is kept, one
    // more is refused.
    EXPECT_TRUE(cv::add_tag(list, "comment", std::string(cv::longest_tag_value, 'x'), dropped));
    for (int i = 0; i < 100000; ++i) cv::add_tag(list, "key" + std::to_string(i), "v", dropped);
    EXPECT_EQ(list.size(), cv::most_tags);
    // Two entries were refused for their length. The title and comment already take two places, so
    // most_tags - 2 of the 100000 keys fit and the rest are counted. The repeated title is not
    // counted as dropped.
    EXPECT_EQ(dropped, 2u + 100000u - (cv::most_tags - 2));
    EXPECT_EQ(cv::property_value(list, "title"), "first");
}

TEST(MediaTags, ChaptersComeInOrderWithoutOverlapOrGoingBack) {
    cv::media_tags tags;
    cv::add_chapter(tags, 6, 9, "late");
    cv::add_chapter(tags, 0, 7, "early, overlapping the next");
    cv::add_chapter(tags, 3, 2, "ends before it starts");
    EXPECT_FALSE(cv::add_chapter(tags, std::numeric_limits<double>::quiet_NaN(), 1, "no time"));
    EXPECT_FALSE(cv::add_chapter(tags, 0, 1e300, "past any medium"));
    // Sorted by start these are 0-7, 3-2 and 6-9. The first end is cut to the next start, 3, and
    // an end before its own start is raised to it, giving 3-3.
    cv::order_chapters(tags.chapters);
    ASSERT_EQ(tags.chapters.size(), 3u);
    const double starts[] = {0, 3, 6}, ends[] = {3, 3, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tags.chapters[i].start, starts[i]);
        EXPECT_EQ(tags.chapters[i].end, ends[i]);
    }
    // The NaN and the 1e300 chapter; this must be read before the loop below overfills the list.
    EXPECT_EQ(tags.dropped, 2u);
    for (int i = 0; i < 2000; ++i) cv::add_chapter(tags, i, i + 1, "");
    EXPECT_EQ(tags.chapters.size(), cv::most_chapters);
}

TEST(MediaTags, QueryTagsTakeThePlaceOfTheGivenOnes) {
    cv::media_tags given;
    given.container = {{"title", "Old"}, {"artist", "Someone"}};
    given.audio = {{"language", "fra"}};
    // The language goes to the audio and video tags, also where none was given, and %20 is decoded
    // to a space.
    const cv::media_tags tags = cv::with_query_tags(given, "out.mkv?title=New%20one&language=eng&comment=");
    EXPECT_EQ(cv::property_value(tags.container, "title"), "New one");
    EXPECT_EQ(cv::property_value(tags.container, "artist"), "Someone");
    EXPECT_EQ(cv::property_value(tags.audio, "language"), "eng");
    EXPECT_EQ(cv::property_value(tags.video, "language"), "eng");
    EXPECT_EQ(cv::with_query_tags(given, "out.mkv?title=").container.size(), 1u);  // empty: none
}

}  // namespace
