/*
 * Checks parameter declarations in a manifest and the URI queries that are measured against them.
 * A shared manifest text is parsed into a table of specs, and the query tests pass that table, a
 * role and a parsed URI to the checker. The checker answers true or false and leaves its reason in
 * a refusal text that is read separately, so the text is cleared before each case. The number
 * parsers are also tested directly, at their limits.
 */
#include <brevane/manifest.hpp>
#include <brevane/parameters.hpp>
#include <brevane/refusal.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace bv = vesk::brevane;

namespace {

// A declaration reads role.name = type, limits where the type has them, default, then a colon and
// the help. A default of "-" means there is none. The declaration order counts, because the first
// test indexes the table and refusals list the names in this order.
const std::string table_text =
    "library = m.so\ntype = corvane\nroles = input output\naccepts = .m\nabi = 1\n"
    "input.fps = int 1..1000 25 : frames per second\n"
    "input.rate = rate 1..1000 - : a rate\n"
    "input.mode = choice fast|exact exact : how\n"
    "input.title = text - : a title\n"
    "input.mono = flag - : one channel\n"
    "output.* = text - : passed on\n";

std::vector<bv::parameter_spec> table() {
    std::string error;
    const auto parsed = bv::parse_manifest(table_text, "/mods/m.brevane", error);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. On failure the caller gets an empty table.
    EXPECT_TRUE(parsed) << error;
    return parsed ? parsed->parameters : std::vector<bv::parameter_spec>();
}

}  // namespace

TEST(Parameters, AManifestDeclaresThemOnceEach) {
    const auto parameters = table();
    // Guards the indexing below, which would run past the end of a shorter table.
    ASSERT_EQ(parameters.size(), 6u);
    EXPECT_EQ(parameters[0].name, "fps");
    // kind() gives the type with its limits, leaving out the default and the help.
    EXPECT_EQ(parameters[0].kind(), "int 1..1000");
    EXPECT_EQ(parameters[0].fallback, "25");
    EXPECT_EQ(parameters[0].help, "frames per second");
    EXPECT_EQ(parameters[2].kind(), "choice fast|exact");
    EXPECT_EQ(parameters[5].name, "*");

    // Each entry is added to a valid manifest whose only role is input. An empty reason marks text
    // that must parse. The default is held to its own range, so 11 fails for 1..10.
    const std::pair<std::string, std::string> bad[] = {
        {"input.fps = int 1..1000 25\n", "expected TYPE"},                     // no help
        {"input.fps = int 1000..1 25 : x\n", "int takes a range"},
        {"input.fps = int 1..10 11 : x\n", "the default fps=11 is not a whole number from 1 to 10"},
        {"input.fps = number 1..10 5 : x\n", "the type is int, rate, choice, text or flag"},
        {"input.Fps = text - : x\n", ""},                                        // keys are lower-cased: fine
        {"input.f-s = text - : x\n", "a parameter is input.NAME or output.NAME"},
        {"inputs.fps = text - : x\n", "unknown key 'inputs.fps'"},
        {"input.fps = text - : x\ninput.fps = text - : y\n", "duplicate key 'input.fps'"},
    };
    for (const auto& [lines, reason] : bad) {
        SCOPED_TRACE(lines);
        std::string error;
        const auto parsed = bv::parse_manifest(
            "library = m.so\ntype = corvane\nroles = input\naccepts = .m\nabi = 1\n" + lines, "/m.brevane", error);
        if (reason.empty()) {
            EXPECT_TRUE(parsed) << error;
        } else {
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(reason), std::string::npos) << error;
        }
    }
    std::string error;
    // The declaration itself is well formed; it is refused because roles names only input.
    EXPECT_FALSE(bv::parse_manifest("library = m.so\ntype = corvane\nroles = input\naccepts = .m\nabi = 1\n"
                                    "output.q = text - : x\n", "/m.brevane", error));
    EXPECT_NE(error.find("for a role the module does not have"), std::string::npos) << error;
}

TEST(Parameters, EveryQueryIsCheckedAgainstTheTable) {
    const auto parameters = table();
    // The second string is the whole refusal, not a fragment, and is empty for a query that
    // passes. A '+' in a value is kept as it is, so fps=+5 is refused rather than read as a space
    // and 5. 9223372036854775808 is one more than a signed 64-bit integer holds, and gets the same
    // range message as 1001.
    const std::pair<std::string, std::string> cases[] = {
        {"a.m", ""},
        {"a.m?fps=30&rate=300/7&mode=fast&title=x&mono", ""},
        {"a.m?fsp=30", "unknown parameter 'fsp' (did you mean 'fps'?); it takes fps, rate, mode, title, mono"},
        {"a.m?fps=5&fps=5", "parameter 'fps' is given twice"},
        {"a.m?=5", "a parameter has no name ('=5'); it takes fps, rate, mode, title, mono"},
        {"a.m?fps=0", "fps=0 is not a whole number from 1 to 1000"},
        {"a.m?fps=1001", "fps=1001 is not a whole number from 1 to 1000"},
        {"a.m?fps=25abc", "fps=25abc is not a whole number from 1 to 1000"},
        {"a.m?fps=+5", "fps=+5 is not a whole number from 1 to 1000"},
        {"a.m?fps= 5", "fps= 5 is not a whole number from 1 to 1000"},
        {"a.m?fps=9223372036854775808", "fps=9223372036854775808 is not a whole number from 1 to 1000"},
        {"a.m?fps=99999999999999999999999", "fps=99999999999999999999999 is not a whole number from 1 to 1000"},
        {"a.m?rate=1/0", "rate=1/0 is not a rate N or N/D, N from 1 to 1000 and D from 1 to 1000"},
        {"a.m?rate=1/2/3", "rate=1/2/3 is not a rate N or N/D, N from 1 to 1000 and D from 1 to 1000"},
        {"a.m?mode=slow", "mode=slow is none of fast or exact"},
        {"a.m?mono=1", "mono takes no value, not '1'"},
    };
    for (const auto& [uri, reason] : cases) {
        SCOPED_TRACE(uri);
        // Without this, a refusal left by an earlier row could be taken for this row's, and
        // accepted rows expect an empty text.
        bv::clear_refusal();
        EXPECT_EQ(bv::check_parameters(parameters, "input", bv::parse_uri(uri)), reason.empty());
        EXPECT_EQ(bv::last_refusal(), reason);
    }
    // "*" lets every other parameter through; a role without one refuses all.
    EXPECT_TRUE(bv::check_parameters(parameters, "output", bv::parse_uri("a.m?crf=20&preset=fast")));
    // An empty table declares nothing, so any parameter is unknown and the message says so instead
    // of listing names.
    EXPECT_FALSE(bv::check_parameters({}, "input", bv::parse_uri("a.m?x=1")));
    EXPECT_EQ(bv::last_refusal(), "unknown parameter 'x'; it takes no parameters for input");
    // The query wins over the declared default: 25 without fps, 7 with fps=7. title is declared
    // with "-", so when absent it yields no value.
    EXPECT_EQ(bv::parameter_or_default(parameters, "input", bv::parse_uri("a.m"), "fps"), std::string("25"));
    EXPECT_EQ(bv::parameter_or_default(parameters, "input", bv::parse_uri("a.m?fps=7"), "fps"), std::string("7"));
    EXPECT_FALSE(bv::parameter_or_default(parameters, "input", bv::parse_uri("a.m"), "title"));
}

TEST(Parameters, OneNumberParserChecksRangeAndOverflow) {
    // Both bounds are inclusive: 0 passes as the lower limit here, and LLONG_MAX as the upper one
    // below.
    EXPECT_EQ(bv::parse_integer("0", 0, 10), 0);
    EXPECT_EQ(bv::parse_integer("-3", -5, 5), -3);
    EXPECT_EQ(bv::parse_integer("9223372036854775807", 0, LLONG_MAX), LLONG_MAX);
    // The range is -20 to 10, so 11 fails by one. The two long numbers lie one beyond either end
    // of a signed 64-bit integer, and the rest are not plain decimal digits from first to last
    // character.
    for (const char* bad : {"", "-", "1e3", "0x10", " 1", "1 ", "9223372036854775808", "-9223372036854775809", "11"})
        EXPECT_FALSE(bv::parse_integer(bad, -20, 10)) << bad;
    const auto rate = bv::parse_rate("30000/1001", 1, 1000000);
    ASSERT_TRUE(rate);
    // The two parts stay separate integers, so 30000/1001 is held exactly and not rounded to about
    // 29.97.
    EXPECT_EQ(rate->numerator, 30000);
    EXPECT_EQ(rate->denominator, 1001);
    // The limit also applies to a rate written without a denominator.
    EXPECT_FALSE(bv::parse_rate("9999999999", 1, 1000000));
}
