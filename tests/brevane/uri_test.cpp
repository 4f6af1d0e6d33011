/*
 * Checks how parse_uri splits a text into scheme, path, query, fragment and extension, and when it
 * declines to split. A table covers the plain forms; the other tests cover repeated parameters,
 * existing files whose names look like URIs with a query, and file URIs that name another host.
 * Since the parser looks at the disk, the result for a plain path can depend on whether that file
 * exists.
 */
#include <brevane/uri.hpp>

#include <gtest/gtest.h>

#include "scratch_directory.hpp"

#include <string>
#include <vector>

namespace bv = vesk::brevane;

namespace {

using parameters = std::vector<std::pair<std::string, std::string>>;

// The input, then what each part of the result must be. The extension is expected in lower case
// with its dot, whatever the case in the path.
struct uri_case {
    const char* text;
    const char* scheme;
    const char* path;
    parameters query;
    const char* fragment;
    const char* extension;
};

}  // namespace

TEST(Uri, TakesEveryFormApart) {
    // The first # ends the query, so in "n.wav?fps=5#t=1?x" the later ? stays in the fragment.
    // Empty parameters between two & are dropped, and %32 in a value becomes 2. In a file URI an
    // escaped %3F becomes a ? of the name and starts no query.
    const std::vector<uri_case> table = {
        {"n.wav", "", "n.wav", {}, "", ".wav"},
        {"/dir.d/Song.FLAC?fps=50&mono", "", "/dir.d/Song.FLAC", {{"fps", "50"}, {"mono", ""}}, "", ".flac"},
        {"n.wav#intro", "", "n.wav", {}, "intro", ".wav"},
        {"n.wav?fps=5#t=1?x", "", "n.wav", {{"fps", "5"}}, "t=1?x", ".wav"},
        {"n.wav#a?fps=5", "", "n.wav", {}, "a?fps=5", ".wav"},
        {"n.wav?a=1&&b=%32", "", "n.wav", {{"a", "1"}, {"b", "2"}}, "", ".wav"},
        {"100%25.wav", "", "100%25.wav", {}, "", ".wav"},  // plain paths are never decoded
        {"dir.d/noext", "", "dir.d/noext", {}, "", ""},
        {"c:/x.hdr", "", "c:/x.hdr", {}, "", ".hdr"},  // one letter is no scheme
        {"template:", "template", "", {}, "", ""},
        {"Template:grey?w=4", "template", "grey", {{"w", "4"}}, "", ""},
        {"http://host/a.MP4?x=1#f", "http", "//host/a.MP4", {{"x", "1"}}, "f", ".mp4"},
        {"file:///tmp/a%20b.wav?fps=5", "file", "/tmp/a b.wav", {{"fps", "5"}}, "", ".wav"},
        {"FILE://localhost/tmp/q%3Ffps=5.wav", "file", "/tmp/q?fps=5.wav", {}, "", ".wav"},
        {"file:/tmp/take%232.wav", "file", "/tmp/take#2.wav", {}, "", ".wav"},
        {"file:rel%2fx.hdr", "file", "rel/x.hdr", {}, "", ".hdr"},
        {"file:///a%00b%zz%4", "file", "/a%00b%zz%4", {}, "", ""},  // no NUL, no half escapes
        {"", "", "", {}, "", ""},
    };
    for (const uri_case& row : table) {
        SCOPED_TRACE(row.text);
        const bv::uri parsed = bv::parse_uri(row.text);
        EXPECT_EQ(parsed.text, row.text);
        EXPECT_EQ(parsed.scheme, row.scheme);
        EXPECT_EQ(parsed.path, row.path);
        EXPECT_EQ(parsed.query, row.query);
        EXPECT_EQ(parsed.fragment, row.fragment);
        EXPECT_EQ(parsed.extension, row.extension);
        // Both a missing scheme and "file" name a file; the expected scheme is already in lower
        // case, so "FILE:" is covered.
        EXPECT_EQ(parsed.names_file(), std::string(row.scheme).empty() || std::string(row.scheme) == "file");
    }
}

TEST(Uri, ParameterIsTheLastOfItsName) {
    const bv::uri parsed = bv::parse_uri("a.wav?fps=5&fps=7&flag");
    EXPECT_EQ(parsed.parameter("fps"), std::string("7"));
    // A flag without a value answers an empty string, while a name that is absent answers nothing,
    // so callers can tell the two apart.
    EXPECT_EQ(parsed.parameter("flag"), std::string());
    EXPECT_FALSE(parsed.parameter("rate"));
}

TEST(Uri, AnExistingFileWhoseNameHoldsAQueryIsThatFile) {
    const test_support::scratch_directory directory;
    // The file has to be on disk before parsing, since its existence alone keeps the ? and # in
    // the path.
    const std::string name = directory.write("q?fps=5#2.wav", "");

    const bv::uri existing = bv::parse_uri(name);
    EXPECT_EQ(existing.path, name);
    EXPECT_TRUE(existing.query.empty());
    EXPECT_EQ(existing.extension, ".wav");
    // A name that does not exist is split as usual.
    const bv::uri missing = bv::parse_uri(directory.at("r?fps=5#2.wav"));
    EXPECT_EQ(missing.path, directory.at("r"));
    EXPECT_EQ(missing.parameter("fps"), std::string("5"));
}

TEST(Uri, AFileOfAnotherMachineNamesNothingHere) {
    // The loopback address is refused like any other host; of the host names tried here only
    // localhost, in any case, is accepted. A refused URI keeps an empty path and carries its
    // reason in problem.
    for (const char* text : {"file://server/tmp/x.wav", "file://127.0.0.1/tmp/x.wav", "FILE://Host:80/x.png"}) {
        SCOPED_TRACE(text);
        const bv::uri parsed = bv::parse_uri(text);
        EXPECT_EQ(parsed.path, "");
        EXPECT_NE(parsed.problem.find("a file URI names a file of this machine"), std::string::npos) << parsed.problem;
    }
    EXPECT_EQ(bv::parse_uri("file://LocalHost/tmp/x.wav").problem, "");
    EXPECT_EQ(bv::parse_uri("file:///tmp/x.wav").problem, "");
}
