// Sample conversions against sox with dither off (-D), on values chosen at
// the rounding and clipping edges and seeded random ones; the blocks of the
// three formats.
#include "brevane/refusal.hpp"
#include "corvane/cv/sample_conversion.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace cv = vesk::corvane::cv;

namespace {

// The samples exactly as they lie in memory, in the machine's own byte order.
template <typename T>
std::string bytes_of(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Copies instead of casting the pointer, so the string's alignment does not matter. Bytes left
// over after the last whole value are dropped, and an empty string gives an empty vector.
template <typename T>
std::vector<T> values_of(const std::string& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// sox reads raw `in` described by in_type and writes raw out_type; its output bytes.
std::string sox_converts(const test_support::scratch_directory& dir, const std::string& in, const std::string& in_type,
                         const std::string& out_type) {
    // Only the input gets a rate and channel count; the output takes them over, so nothing is
    // resampled or mixed and just the sample format changes.
    const std::string command = "sox -D -q -t raw -r 48000 -c 1 " + in_type + " '" + dir.write("in.raw", in) +
                                "' -t raw " + out_type + " '" + dir.at("out.raw") + "' 2>/dev/null";
    // If sox is absent or fails, the result is empty. Its size then differs from ours, so the
    // comparison fails instead of passing unnoticed.
    if (std::system(command.c_str()) != 0) return {};
    return test_support::read_file(dir.at("out.raw"));
}

// 24-bit little-endian triples as the pcm32 values that carry them.
std::vector<std::int32_t> from_24_bit(const std::string& bytes) {
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        // The three bytes fill the top of the 32-bit value and leave the low byte 0: 01 00 00
        // becomes 0x00000100, or 256. Going through uint8_t first stops a byte of 0x80 or more
        // from being sign-extended over its neighbours.
        const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 8 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 16 |
                                std::uint32_t(std::uint8_t(bytes[i + 2])) << 24;
        values.push_back(static_cast<std::int32_t>(v));
    }
    return values;
}

std::vector<float> edge_floats() {
    // The places of 1.0 and -1.0, at index 2 and 3, are relied on by the narrowing test; add new
    // values after them.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.0f, -7.0f,
                                 0.99999994f, -0.99999994f, 1e-10f, -1e-10f, 1e-30f};
    // Halves of a 16-bit and of a 24-bit step, and their neighbours.
    for (const double step : {32768.0, 8388608.0})
        for (int k : {0, 1, 2, 3, 100, -1, -2, -3, -100, 32766, -32767})
            for (const double offset : {0.5, 0.49, 0.51})
                values.push_back(static_cast<float>((k + offset) / step));
    values.push_back(static_cast<float>(65535.0 / 4294967296.0));  // 32767.5 at 2^31: a half only at 32 bits
    // A fixed seed gives the same engine sequence on each run, so a failure can be repeated. The
    // spread goes past 1 on both sides so that some values clip.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> spread(-1.2f, 1.2f);
    for (int i = 0; i < 20000; ++i) values.push_back(spread(random));
    return values;
}

std::vector<std::int32_t> edge_ints() {
    // INT32_MAX - 0x7fff is 0x7fff8000, where rounding up to 16 bits would pass 32767 and must
    // clip; one less, 0x7fff7fff, rounds down and fits. The entries with 0x7f and 0x80 probe the
    // same edges for 24 bits.
    std::vector<std::int32_t> values = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 0x7fff, INT32_MAX - 0x8000,
                                        0x7fff, 0x8000, -0x8000, -0x8001, 0x80, 0x7f, -0x80, -0x81, INT32_MAX - 0x7f,
                                        INT32_MAX - 0x80};
    std::mt19937 random(2);
    std::uniform_int_distribution<std::int32_t> spread(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 20000; ++i) values.push_back(spread(random));
    return values;
}

// Keeps the floats that are whole numbers once scaled to 32 bits. The product is exact in a
// double, so the test with floor is too: 0.5 gives 1073741824 and stays, while 65535 / 2^32 gives
// 32767.5 and goes.
std::vector<float> exact_at_32_bits(const std::vector<float>& values) {
    std::vector<float> exact;
    for (const float value : values) {
        const double scaled = static_cast<double>(value) * 2147483648.0;
        if (scaled == std::floor(scaled)) exact.push_back(value);
    }
    return exact;
}

// From and To must match the from and to arguments: the buffers are sized by the C++ types, while
// the conversion goes by the enum values. For pcm32 output, bits says how many of the upper bits
// carry sound.
template <typename From, typename To>
std::vector<To> ours(const std::vector<From>& in, cv::sample_type from, cv::sample_type to, int bits = 32) {
    std::vector<To> out(in.size());
    cv::convert_samples(in.data(), from, out.data(), to, in.size(), bits);
    return out;
}

// Returns npos when both are equal and 0 when the sizes differ. Comparing bytes tells -0.0 from
// 0.0, which == would not.
template <typename T>
std::size_t first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return i;
    return std::string::npos;
}

}  // namespace

TEST(sample_conversion, narrowing_equals_sox_without_dither) {
    const test_support::scratch_directory dir;
    const std::vector<float> floats = edge_floats();
    const std::vector<std::int32_t> ints = edge_ints();
    const std::string f32 = "-e floating-point -b 32", s32 = "-e signed -b 32", s24 = "-e signed -b 24", s16 = "-e signed -b 16";

    // sox first truncates a float to 32 bits; where that is exact (every float
    // of magnitude 2^-8 and more) it must agree bit for bit, and elsewhere ours
    // is the nearest value and at most one step from sox's.
    const std::vector<float> exact = exact_at_32_bits(floats);
    const auto float_16 = ours<float, std::int16_t>(exact, cv::sample_type::float32, cv::sample_type::pcm16);
    const auto sox_float_16 = values_of<std::int16_t>(sox_converts(dir, bytes_of(exact), f32, s16));
    EXPECT_EQ(first_difference(float_16, sox_float_16), std::string::npos);

    // Our 24-bit result stays in 32-bit values with the low byte 0, so sox's packed triples are
    // lifted to that same scale before the comparison.
    const auto float_24 = ours<float, std::int32_t>(exact, cv::sample_type::float32, cv::sample_type::pcm32, 24);
    const auto sox_float_24 = from_24_bit(sox_converts(dir, bytes_of(exact), f32, s24));
    EXPECT_EQ(first_difference(float_24, sox_float_24), std::string::npos);

    const auto float_32 = ours<float, std::int32_t>(floats, cv::sample_type::float32, cv::sample_type::pcm32);
    const auto sox_float_32 = values_of<std::int32_t>(sox_converts(dir, bytes_of(floats), f32, s32));
    // Must stop the test here: the loop indexes both vectors, and an empty result from sox would
    // be read past its end.
    ASSERT_EQ(float_32.size(), sox_float_32.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const double wanted = static_cast<double>(floats[i]) * 2147483648.0;
        if (std::fabs(wanted) >= 2147483647.0) continue;  // clipped alike, checked below
        // At most half a step from the exact product means that ours is the nearest 32-bit value.
        EXPECT_LE(std::fabs(float_32[i] - wanted), 0.5) << floats[i];
        // Widened to 64 bits first, since the difference of two 32-bit values may not fit in 32.
        EXPECT_LE(std::llabs(std::int64_t{float_32[i]} - sox_float_32[i]), 1) << floats[i];
    }
    // Index 2 holds 1.0, which scales to 2^31, one past the largest value, and clips. Index 3
    // holds -1.0, which scales to exactly INT32_MIN.
    EXPECT_EQ(float_32[2], INT32_MAX);
    EXPECT_EQ(float_32[3], INT32_MIN);

    const auto int_16 = ours<std::int32_t, std::int16_t>(ints, cv::sample_type::pcm32, cv::sample_type::pcm16);
    const auto sox_int_16 = values_of<std::int16_t>(sox_converts(dir, bytes_of(ints), s32, s16));
    EXPECT_EQ(first_difference(int_16, sox_int_16), std::string::npos);

    const auto int_24 = ours<std::int32_t, std::int32_t>(ints, cv::sample_type::pcm32, cv::sample_type::pcm32, 24);
    const auto sox_int_24 = from_24_bit(sox_converts(dir, bytes_of(ints), s32, s24));
    EXPECT_EQ(first_difference(int_24, sox_int_24), std::string::npos);
}

TEST(sample_conversion, widening_is_exact_and_equals_sox) {
    const test_support::scratch_directory dir;
    std::vector<std::int16_t> shorts;
    // The counter is an int because a 16-bit one could not go past INT16_MAX to end the loop.
    // Steps of 7 from -32768 stop at 32766, so the largest value is added by hand.
    for (int v = INT16_MIN; v <= INT16_MAX; v += 7) shorts.push_back(static_cast<std::int16_t>(v));
    shorts.push_back(INT16_MAX);
    const auto as_float = ours<std::int16_t, float>(shorts, cv::sample_type::pcm16, cv::sample_type::float32);
    const auto sox_float = values_of<float>(sox_converts(dir, bytes_of(shorts), "-e signed -b 16", "-e floating-point -b 32"));
    EXPECT_EQ(first_difference(as_float, sox_float), std::string::npos);
    const auto as_int = ours<std::int16_t, std::int32_t>(shorts, cv::sample_type::pcm16, cv::sample_type::pcm32);
    const auto sox_int = values_of<std::int32_t>(sox_converts(dir, bytes_of(shorts), "-e signed -b 16", "-e signed -b 32"));
    EXPECT_EQ(first_difference(as_int, sox_int), std::string::npos);
    // Back again: nothing lost.
    EXPECT_EQ((ours<float, std::int16_t>(as_float, cv::sample_type::float32, cv::sample_type::pcm16)), shorts);
    // This also shows that widening puts the 16 bits at the top of the 32, where narrowing takes
    // them from.
    EXPECT_EQ((ours<std::int32_t, std::int16_t>(as_int, cv::sample_type::pcm32, cv::sample_type::pcm16)), shorts);

    // 24-bit sound to float and back is exact too.
    std::vector<std::int32_t> deep;
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> spread(-(1 << 23), (1 << 23) - 1);
    // Times 256 moves a 24-bit value to the top of 32 bits. A float's significand has 24 bits, so
    // each of these values fits without rounding.
    for (int i = 0; i < 5000; ++i) deep.push_back(spread(random) * 256);
    deep.push_back(INT32_MIN);
    // The largest 24-bit value in that position, 2^31 - 256. INT32_MAX itself would round up to
    // 2^31 as a float and not come back the same.
    deep.push_back(INT32_MAX & ~0xff);
    const auto deep_float = ours<std::int32_t, float>(deep, cv::sample_type::pcm32, cv::sample_type::float32);
    EXPECT_EQ((ours<float, std::int32_t>(deep_float, cv::sample_type::float32, cv::sample_type::pcm32)), deep);
}

TEST(sample_conversion, nan_and_infinity_clip_on_the_way_to_integers) {
    const std::vector<float> odd = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    // NaN has no nearest integer and becomes 0, which is silence; infinities and values far out of
    // range go to the limit on their side.
    EXPECT_EQ((ours<float, std::int16_t>(odd, cv::sample_type::float32, cv::sample_type::pcm16)),
              (std::vector<std::int16_t>{0, INT16_MAX, INT16_MIN, INT16_MAX, INT16_MIN}));
    EXPECT_EQ((ours<float, std::int32_t>(odd, cv::sample_type::float32, cv::sample_type::pcm32)),
              (std::vector<std::int32_t>{0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
    // With 24 significant bits the upper limit is INT32_MAX with its low byte cleared. INT32_MIN
    // already ends in zeros and stays as it is.
    EXPECT_EQ((ours<float, std::int32_t>(odd, cv::sample_type::float32, cv::sample_type::pcm32, 24)),
              (std::vector<std::int32_t>{0, INT32_MAX & ~0xff, INT32_MIN, INT32_MAX & ~0xff, INT32_MIN}));
    // Float to float keeps them.
    const auto kept = ours<float, float>(odd, cv::sample_type::float32, cv::sample_type::float32);
    EXPECT_TRUE(std::isnan(kept[0]));
    EXPECT_EQ(kept[1], odd[1]);
}

TEST(audio_formats, sizes_names_and_clones_of_the_wider_formats) {
    const cv::pcm32_block deep(96000, 2, 1920);
    // Sizes are in bytes: 1920 samples * 2 channels * 4 bytes = 15360.
    EXPECT_EQ(deep.size(), 15360);
    EXPECT_EQ(deep.format()->sample_format, L"pcm32");
    EXPECT_EQ(deep.format()->significant_bits, 32);
    const cv::float32_block floats(48000, 6, 100);
    EXPECT_EQ(floats.size(), 2400);
    EXPECT_EQ(floats.format()->sample_format, L"float32");
    // Sizes past 32 bits are refused at every width.
    for (const auto& too_big : {cv::pcm32_block(48000, 2, INT_MAX / 6), cv::pcm32_block(48000, -1, 10)}) EXPECT_EQ(too_big.size(), 0);
    // 65536 * 8192 * 4 is 2^31, one more than INT_MAX; the block comes out empty.
    EXPECT_EQ(cv::float32_block(48000, 65536, 8192).size(), 0);

    cv::pcm32_block source(44100, 2, 10);
    // Set after construction, so the checks below show that the figure travels with the block and
    // is not worked out again from the type.
    source.format()->significant_bits = 24;
    for (int i = 0; i < 20; ++i) reinterpret_cast<std::int32_t*>(source.data())[i] = (i - 10) * 256;
    const cv::audio_block general(source);
    EXPECT_EQ(cv::significant_bits_of(general), 24);
    // Different addresses with equal contents: making a general block from a typed one copies the
    // samples, here 20 values of 4 bytes.
    EXPECT_NE(general.data(), source.data());
    EXPECT_EQ(std::memcmp(general.data(), source.data(), 80), 0);
    // clone() returns a plain pointer that the caller must delete. The clone has its own sample
    // buffer, not a second reference to this one.
    std::unique_ptr<cv::audio_format<unsigned char, vesk::tessane::ts::default_storage<unsigned char>>> clone(general.format()->clone());
    EXPECT_EQ(clone->sample_format, L"pcm32");
    EXPECT_EQ(clone->size, 80);
    EXPECT_NE(clone->data, general.data());
    EXPECT_EQ(cv::significant_bits_of(*cv::make_block(cv::sample_type::pcm32, 8000, 1, 1, 40)), 32);  // out of range: 32
}

TEST(audio_formats, blocks_convert_and_unreadable_ones_are_refused) {
    const cv::audio_ptr shorts = cv::make_block(cv::sample_type::pcm16, 48000, 2, 3);
    const std::int16_t values[] = {0, 1, -1, INT16_MAX, INT16_MIN, 12345};
    std::memcpy(shorts->data(), values, sizeof values);
    shorts->tag_int = 7;
    // When the type already matches, the same block comes back and not a copy, so a later change
    // through either pointer shows in both.
    EXPECT_EQ(cv::convert_block(shorts, cv::sample_type::pcm16), shorts);
    const cv::audio_ptr deep = cv::convert_block(shorts, cv::sample_type::pcm32);
    ASSERT_TRUE(deep);
    // Widening adds no precision, so the block still says 16 bits although its values take 32; the
    // tag is carried over as well.
    EXPECT_EQ(cv::significant_bits_of(*deep), 16);
    EXPECT_EQ(deep->tag_int, 7);
    // Index 3 holds INT16_MAX; times 65536 it is 2147418112, which still fits 32 bits.
    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(deep->data())[3], INT16_MAX * 65536);
    const cv::audio_ptr floats = cv::convert_block(deep, cv::sample_type::float32);
    ASSERT_TRUE(floats && floats->size() == 24);
    // Index 4 holds INT16_MIN, and -32768 / 32768 is exactly -1.
    EXPECT_EQ(reinterpret_cast<const float*>(floats->data())[4], -1.0f);
    const cv::audio_ptr back = cv::convert_block(floats, cv::sample_type::pcm16);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(back->data(), values, sizeof values), 0);

    struct bad_case { cv::audio_ptr block; const char* reason; };
    const cv::audio_ptr no_rate = cv::make_block(cv::sample_type::float32, 0, 2, 3);
    const cv::audio_ptr no_bytes(new cv::audio_block(
        boost::shared_ptr<cv::pcm32<unsigned char, vesk::tessane::ts::default_storage<unsigned char>>>(
            new cv::pcm32<unsigned char, vesk::tessane::ts::default_storage<unsigned char>>(48000, 2, 0))));
    no_bytes->format()->samples = 100;  // claims samples it has no bytes for
    const cv::audio_ptr too_short = cv::make_block(cv::sample_type::pcm32, 48000, 2, 3);
    // The block was made for 2 channels, 3 * 2 * 4 = 24 bytes; claiming a third raises the need to
    // 36.
    too_short->format()->channels = 3;
    const bad_case cases[] = {{no_rate, "rate is 0 Hz"},
                              {no_bytes, "holds 0 bytes where its 100 samples of 2 channels need 800"},
                              {too_short, "holds 24 bytes where its 3 samples of 3 channels need 36"}};
    for (const bad_case& c : cases) {
        EXPECT_FALSE(cv::readable_block(*c.block));
        // The reason is read straight after readable_block refuses, before convert_block is given
        // the same block and refuses in its turn.
        EXPECT_NE(vesk::brevane::last_refusal().find(c.reason), std::string::npos) << vesk::brevane::last_refusal();
        EXPECT_FALSE(cv::convert_block(c.block, cv::sample_type::pcm16));
    }
}

TEST(audio_formats, sample_requests_are_read_by_name) {
    cv::sample_request request;
    ASSERT_TRUE(cv::parse_sample_request("native", request));
    EXPECT_TRUE(request.native);
    // The same request is used again, so parsing a type name must also clear the native mark left
    // by the call before.
    ASSERT_TRUE(cv::parse_sample_request("float32", request));
    EXPECT_FALSE(request.native);
    EXPECT_EQ(request.type, cv::sample_type::float32);
    // Names must match in full and in case; even a trailing space is refused.
    for (const char* bad : {"", "Native", "pcm24", "float", "pcm16 "}) EXPECT_FALSE(cv::parse_sample_request(bad, request)) << bad;
}
