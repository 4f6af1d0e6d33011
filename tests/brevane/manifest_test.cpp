/*
 * Feeds manifest text held in memory to the parser and checks the fields, or the error text, that
 * come back. Parsing goes through one helper with a fixed manifest path, which makes the library's
 * full path predictable. Tests that go on to read a manifest first assert that parsing succeeded,
 * then query it: which URIs it accepts, which patterns count for which role, and which leading
 * bytes it recognises. Refusals are checked by a fragment of the message or by a line number.
 */
#include <brevane/manifest.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv = vesk::brevane;

namespace {

// An empty optional signals failure and error holds the reason, so callers stream that string into
// their assertions. The fixed path matters for its directory, which library_path() puts in front
// of the library name.
std::optional<bv::manifest> parse(const std::string& text, std::string& error) {
    return bv::parse_manifest(text, "/opt/mods/hdr.brevane", error);
}

// Packs the lenient parts of the syntax into one valid text: a comment line, a blank line,
// indentation, a trailing comment, '=' without spaces, and mixed case in a key and in values.
// ParsesEveryKey compares against these exact values, so the two change together.
const std::string good_text =
    "# hdr module\n"
    "library = hdr.so\n"
    "  Type=Tessane   # trailing comment\n"
    "\n"
    "roles = input OUTPUT\n"
    "accepts = .HDR .pic  Scheme:\n"
    "merit = -5\n"
    "abi = 1\n";

}  // namespace

TEST(Manifest, ParsesEveryKey) {
    std::string error;
    const auto parsed = parse(good_text, error);
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->path, "/opt/mods/hdr.brevane");
    EXPECT_EQ(parsed->name, "hdr");
    EXPECT_EQ(parsed->library, "hdr.so");
    // The manifest's directory joined with the library: /opt/mods/ plus hdr.so.
    EXPECT_EQ(parsed->library_path(), "/opt/mods/hdr.so");
    EXPECT_EQ(parsed->type, "tessane");
    EXPECT_EQ(parsed->roles, (std::vector<std::string>{"input", "output"}));
    EXPECT_EQ(parsed->accepts, (std::vector<std::string>{".hdr", ".pic", "scheme:"}));
    EXPECT_EQ(parsed->merit, -5);
    EXPECT_EQ(parsed->abi, 1);
    // The role is looked up without regard to case but as a whole word: Input finds input, while
    // inputs finds nothing.
    EXPECT_TRUE(parsed->has_role("Input"));
    EXPECT_FALSE(parsed->has_role("inputs"));
}

TEST(Manifest, MeritMayBeLeftOut) {
    std::string error;
    const auto parsed = parse("library = a.so\ntype = corvane\nroles = input\naccepts = a:\nabi = 1\n", error);
    ASSERT_TRUE(parsed) << error;
    // A missing merit reads as 0, whereas a missing abi or type is refused.
    EXPECT_EQ(parsed->merit, 0);
}

TEST(Manifest, RefusesBadTextSayingWhy) {
    // Valid lines for all required keys but library. A row that adds library and one bad line
    // therefore fails for that line alone. Rows about type, roles, accepts or abi spell out their
    // whole text, since adding such a key to this would make it a duplicate.
    const std::string rest = "type = tessane\nroles = input\naccepts = .hdr\nabi = 1\n";
    struct bad_case {
        const char* what;
        std::string text;
        const char* reason;  // part of the error text
    };
    const std::vector<bad_case> table = {
        {"line without '='", "library = a.so\nthis is not a pair\n" + rest, "line 2"},
        {"unknown key", "library = a.so\ncolour = blue\n" + rest, "unknown key 'colour'"},
        {"merit not a number", "library = a.so\nmerit = high\n" + rest, "merit"},
        {"merit with trailing text", "library = a.so\nmerit = 12x\n" + rest, "merit"},
        {"merit out of range", "library = a.so\nmerit = 99999999999\n" + rest, "merit"},
        {"abi not a number", "library = a.so\ntype = tessane\nroles = input\naccepts = .hdr\nabi = one\n", "abi"},
        {"pattern neither extension nor scheme", "library = a.so\ntype = tessane\nroles = input\nabi = 1\naccepts = hdr\n",
         "must be an extension"},
        {"pattern too short", "library = a.so\ntype = tessane\nroles = input\nabi = 1\naccepts = .\n", "too short"},
        {"duplicate key", "library = a.so\n" + rest + "\nTYPE = corvane\n", "line 7: duplicate key 'type' (first on line 2)"},
        {"duplicate key with the same value", "library = a.so\n" + rest + "abi = 1\n", "duplicate key 'abi'"},
        {"no library", rest, "required"},
        {"no type", "library = a.so\nroles = input\naccepts = .hdr\nabi = 1\n", "required"},
        {"no roles", "library = a.so\ntype = tessane\naccepts = .hdr\nabi = 1\n", "required"},
        {"no accepts", "library = a.so\ntype = tessane\nroles = input\nabi = 1\n", "required"},
        {"no abi", "library = a.so\ntype = tessane\nroles = input\naccepts = .hdr\n", "required"},
        {"empty roles", "library = a.so\ntype = tessane\nroles =\naccepts = .hdr\nabi = 1\n", "required"},
        {"empty text", "", "required"},
        // The library must lie beside the manifest.
        {"library in a subdirectory", "library = sub/a.so\n" + rest, "bare file name"},
        {"library up a level", "library = ../a.so\n" + rest, "bare file name"},
        {"library absolute", "library = /usr/lib/a.so\n" + rest, "bare file name"},
        {"library is ..", "library = ..\n" + rest, "bare file name"},
        {"library is .", "library = .\n" + rest, "bare file name"},
        {"library with backslash", "library = ..\\a.so\n" + rest, "bare file name"},
    };
    for (const bad_case& row : table) {
        SCOPED_TRACE(row.what);
        // Declared inside the loop so that a message from an earlier row cannot satisfy the search
        // below.
        std::string error;
        EXPECT_FALSE(parse(row.text, error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
}

TEST(Manifest, AnAbiOfAnotherVersionStillParses) {
    // The module, not the parser, refuses it (see the discovery tests), so the
    // listing can say which version it was built for.
    std::string error;
    const auto parsed = parse("library = a.so\ntype = tessane\nroles = input\naccepts = .a\nabi = 7\n", error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->abi, 7);
}

TEST(Manifest, MatchesExtensionsAndSchemesIgnoringCase) {
    std::string error;
    // Not const, because the same variable later takes the manifest with the "*" pattern.
    auto parsed = parse("library = a.so\ntype = tessane\nroles = input\naccepts = .hdr Template:\nabi = 1\n", error);
    ASSERT_TRUE(parsed) << error;
    // An extension must end the name and a scheme must start the URI: a.hdrx, /dir.hdr/file and
    // xtemplate: all fail. In the last row %2E decodes to a dot, so the file is a.hdr and matches.
    const std::vector<std::pair<std::string, bool>> table = {
        {"a.hdr", true},          {"/dir/Picture.HDR", true}, {".hdr", true},
        {"clip.hdr?fps=5", true}, {"template:", true},        {"TEMPLATE:grey?w=4", true},
        {"Template:x.png", true}, {"a.hdrx", false},          {"hdr", false},
        {"a.hd", false},          {"/dir.hdr/file", false},   {"xtemplate:", false},
        {"template", false},      {"", false},
        // The fragment and the query never match; file URIs match by the file they name.
        {"clip.HDR#t=1", true},   {"a.png?x=.hdr", false},    {"a.png#.hdr", false},
        {"file:///d/a%2Ehdr", true},
    };
    for (const auto& [uri, accepted] : table) EXPECT_EQ(parsed->accepts_uri(uri), accepted) << uri;

    // A lone "*" is valid although it is neither an extension nor a scheme, and it accepts text
    // that has neither.
    parsed = parse("library = a.so\ntype = tessane\nroles = input\naccepts = *\nabi = 1\n", error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(parsed->accepts_uri("anything at all"));
}

TEST(Manifest, ReadsAndWritesHoldForTheirRoleOnly) {
    std::string error;
    const auto parsed = parse("library = a.so\ntype = corvane\nroles = input output\naccepts = .wav\n"
                              "reads = .MP2 in:\nwrites = .raw\nabi = 1\n",
                              error);
    ASSERT_TRUE(parsed) << error;
    // The shared accepts patterns come first, then those of the role, in the order written and
    // lower-cased.
    EXPECT_EQ(parsed->patterns_for("input"), (std::vector<std::string>{".wav", ".mp2", "in:"}));
    EXPECT_EQ(parsed->patterns_for("Output"), (std::vector<std::string>{".wav", ".raw"}));
    struct role_case {
        const char* uri;
        bool as_input;
        bool as_output;
    };
    // One URI for each source of a pattern: accepts serves both roles, reads (.mp2 and in:) only
    // input, writes (.raw) only output.
    for (const role_case& c : {role_case{"a.wav", true, true}, role_case{"a.mp2", true, false},
                               role_case{"in:x", true, false}, role_case{"a.raw", false, true}}) {
        EXPECT_EQ(parsed->serves("corvane", "input", c.uri), c.as_input) << c.uri;
        EXPECT_EQ(parsed->serves("corvane", "output", c.uri), c.as_output) << c.uri;
    }
    // reads or writes alone are enough; a manifest of accepts alone keeps its meaning.
    EXPECT_TRUE(parse("library = a.so\ntype = corvane\nroles = output\nwrites = .raw\nabi = 1\n", error)) << error;
    const auto old = parse("library = a.so\ntype = corvane\nroles = input output\naccepts = .au\nabi = 1\n", error);
    ASSERT_TRUE(old) << error;
    EXPECT_TRUE(old->serves("corvane", "output", "a.au"));
    EXPECT_TRUE(old->reads.empty() && old->writes.empty() && old->magic.empty());
}

TEST(Manifest, SignaturesMatchEveryPartAtItsOffset) {
    std::string error;
    // A space separates alternative signatures, and '+' joins parts that must all match. Each part
    // is a decimal offset, a colon and bytes in hex.
    const auto parsed = parse("library = a.so\ntype = corvane\nroles = input\naccepts = .wav\n"
                              "magic = 0:52494646+8:57415645 0:664C6143\nabi = 1\n",
                              error);
    ASSERT_TRUE(parsed) << error;
    // Stops here on a wrong count, since indexing magic[0] below needs an element to exist.
    ASSERT_EQ(parsed->magic.size(), 2u);
    EXPECT_EQ(parsed->magic[0].text, "0:52494646+8:57415645");
    // The number of leading bytes a head needs for this signature: the last part starts at 8 and
    // is 4 bytes long, which gives 12.
    EXPECT_EQ(parsed->magic[0].reach(), 12u);
    // The explicit length of 16 keeps the zero bytes, at which a plain literal would end. The WEBP
    // head passes the part at offset 0 but fails the one at 8. The cut-short head has 11 bytes,
    // one less than the reach of 12.
    const std::vector<std::pair<std::string, bool>> heads = {
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), true},
        {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), false},  // a WebP is RIFF too
        {"RIFF1234WAV", false},                              // cut short
        {"fLaC\0\0\0\x22", true},
        {"", false},
    };
    for (const auto& [head, matches] : heads)
        EXPECT_EQ(parsed->recognises("corvane", "input", head), matches) << head;
    // Signatures are for reading: an output never matches by content.
    EXPECT_FALSE(parsed->recognises("corvane", "output", "fLaC"));
    // The module type must agree too: the same bytes match for corvane as input.
    EXPECT_FALSE(parsed->recognises("tessane", "input", "fLaC"));

    const std::string rest = "library = a.so\ntype = corvane\nroles = input\naccepts = .wav\nabi = 1\n";
    // In order: no offset, an odd count of hex digits, digits that are not hex, an offset that is
    // not a number, nothing after '+', an offset of 512, and no bytes at all.
    for (const char* bad : {"magic = 52494646", "magic = 0:5249464", "magic = 0:zz", "magic = x:52",
                            "magic = 0:52+", "magic = 512:52", "magic = 0:"}) {
        EXPECT_FALSE(parse(rest + bad + "\n", error)) << bad;
        EXPECT_NE(error.find("line 6"), std::string::npos) << bad << ": " << error;
    }
}
