// Radiance files written through ts::store: read back by our reader and by
// stb_image bit for bit, quantised as stb_image_write quantises, and read by
// ImageMagick and oiiotool as they read stb_image_write's file.
#include "picture_samples.hpp"
#include "rgbe_test_files.hpp"

#include "brevane/refusal.hpp"
#include "rgbe_writer.hpp"
#include "tessane/tessane.hpp"

#include "stb_image_peer.hpp"
#include "stb_image_write_peer.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>

namespace ts = vesk::tessane::ts;
using namespace hdr_test;
using picture_samples::contents;
using picture_samples::run;

namespace {

// Finite non-negative values over the whole RGBE range, with runs of equal
// pixels (run packets) between noise (literal packets).
std::vector<float> sample_floats(int width, int height) {
    std::vector<float> floats(static_cast<std::size_t>(width) * height * 3);
    // The seed depends on the size alone, so a given size yields the same floats on every call and
    // every run of the tests.
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(width * 31 + height);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const std::size_t pixel = i / 3;
        // Pixels come in groups of 33: 0 to 10 are equal, 11 to 32 are noise, and 33 starts the
        // next run. i % 3 is the channel, so a run pixel is 0.75, 1.5, 2.25.
        if ((pixel / 11) % 3 == 0) {
            floats[i] = 0.75f * static_cast<float>(i % 3 + 1);  // a run
        } else {
            const int exponent = static_cast<int>(state >> 27) - 16;           // 2^-16 .. 2^15
            // The low 16 bits give a fraction in [0, 1), so values stay below 2^15. Each component
            // draws its own exponent, and the dim ones of a pixel lose bits to the exponent they
            // share with the brightest.
            floats[i] = std::ldexp(static_cast<float>(state & 0xffff) / 65536.0f, exponent);
        }
    }
    return floats;
}

// floats must hold width * height * 3 values without padding. Rows are copied one at a time
// because a picture row may be longer than its pixels; pitch() steps in floats here, as the
// pointer is cast before the addition.
ts::picture_ptr picture_of(int width, int height, const std::vector<float>& floats) {
    ts::picture_ptr picture = ts::make_picture<ts::r32g32b32f>(width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(reinterpret_cast<float*>(picture->data()) + static_cast<std::ptrdiff_t>(y) * picture->pitch(),
                    floats.data() + static_cast<std::size_t>(y) * width * 3, sizeof(float) * 3 * width);
    return picture;
}

std::vector<float> floats_of(const ts::picture& picture) {
    std::vector<float> floats;
    for (int y = 0; y < picture.height(); ++y) floats.insert(floats.end(), pixel(picture, 0, y), pixel(picture, 0, y) + 3 * picture.width());
    return floats;
}

// Returns an empty vector when stb_image cannot read the file, which the size check in
// expect_same_bits then reports. The loader's buffer belongs to the caller and is freed once
// copied.
std::vector<float> stb_floats(const boost::filesystem::path& path) {
    int width = 0, height = 0, components = 0;
    float* loaded = stbi_loadf(path.c_str(), &width, &height, &components, 3);
    if (loaded == nullptr) return {};
    std::vector<float> floats(loaded, loaded + static_cast<std::size_t>(width) * height * 3);
    stbi_image_free(loaded);
    return floats;
}

// Comparing bits tells 0.0 from -0.0 and lets identical NaNs match. Every mismatch is counted but
// only the first three are printed. ASSERT_EQ returns from this helper only; the calling test goes
// on.
void expect_same_bits(const std::vector<float>& ours, const std::vector<float>& theirs, const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    int mismatches = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (bits_of(ours[i]) != bits_of(theirs[i]) && ++mismatches <= 3)
            ADD_FAILURE() << what << ": component " << i << ": " << ours[i] << " vs " << theirs[i];
    EXPECT_EQ(mismatches, 0) << what;
}

class hdr_write : public scratch_files {};

TEST_F(hdr_write, RoundTripsBitForBitThroughOurReaderAndStbImage) {
    // Widths 8..32767 are run-length coded, the others flat.
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {8, 2}, {33, 5}, {300, 4}, {32767, 1}, {32768, 1}};
    for (const auto& [width, height] : sizes) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        const std::vector<float> source = sample_floats(width, height);
        const boost::filesystem::path ours = dir() / (name + ".hdr");
        ASSERT_TRUE(ts::store(ours, picture_of(width, height, source))) << ts::last_error();
        const std::string file = contents(ours);
        const bool run_length = width >= 8 && width <= 32767;
        // In a run-length file the first scanline's marker follows the resolution line directly:
        // for width 300 it is 2, 2, 1, 44, as 300 = 1 * 256 + 44. Widths under 256 put a zero byte
        // in the marker, which std::string searches like any other. For flat files only the
        // resolution line is looked for.
        EXPECT_EQ(file.find("\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n" +
                            (run_length ? rle_marker(width) : "")) != std::string::npos,
                  true)
            << name;

        const ts::picture_ptr loaded = ts::load(ours);
        ASSERT_TRUE(loaded) << ts::last_error();
        const std::vector<float> decoded = floats_of(*loaded);
        expect_same_bits(decoded, stb_floats(ours), name + " ours vs stbi_loadf");

        // The same quantisation as stb_image_write's.
        const boost::filesystem::path stb_file = dir() / (name + "-stb.hdr");
        // Decoded values are compared here rather than file bytes, so the two writers need not cut
        // the same packets.
        ASSERT_TRUE(stbi_write_hdr(stb_file.c_str(), width, height, 3, source.data()));
        expect_same_bits(decoded, stb_floats(stb_file), name + " ours vs stbi_write_hdr");

        // Decoded pixels are RGBE values already: writing them again changes nothing.
        const boost::filesystem::path again = dir() / (name + "-again.hdr");
        ASSERT_TRUE(ts::store(again, loaded));
        EXPECT_EQ(contents(again), file) << name;
    }
}

TEST_F(hdr_write, ImageMagickAndOiiotoolReadWhatTheyReadFromStbImageWrite) {
    const int width = 61, height = 9;
    const std::vector<float> source = sample_floats(width, height);
    const boost::filesystem::path ours = dir() / "ours.hdr", theirs = dir() / "theirs.hdr";
    ASSERT_TRUE(ts::store(ours, picture_of(width, height, source)));
    ASSERT_TRUE(stbi_write_hdr(theirs.c_str(), width, height, 3, source.data()));
    EXPECT_EQ(run("compare -metric AE " + ours.string() + " " + theirs.string() + " null:"), "0");
    const std::string dumped = run("oiiotool --dumpdata " + ours.string());
    const std::string reference = run("oiiotool --dumpdata " + theirs.string());
    // Without this check two equal error messages could pass as a match.
    ASSERT_NE(dumped.find("61 x    9, 3 channel"), std::string::npos) << dumped;
    // The first line of each dump names its file, so the comparison starts at the first line
    // break.
    EXPECT_EQ(dumped.substr(dumped.find('\n')), reference.substr(reference.find('\n')));
}

TEST_F(hdr_write, OutOfRangeComponentsAreHeldInsideRgbe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    struct sample {
        float rgb[3];
        unsigned char rgbe[4];
    };
    // The largest component sets the exponent byte. 1.0 is 0.5 * 2^1, which gives 128 + 1 = 129
    // and the mantissa 0.5 * 256 = 128. The exponent byte 255 means steps of 2^119, so the largest
    // value held is 255 * 2^119; beside it 2^126 becomes 128, and 1.0 falls below one step, to 0.
    const sample samples[] = {
        {{1.0f, 0.5f, 0.25f}, {128, 64, 32, 129}},
        {{-1.0f, nan, 0.5f}, {0, 0, 128, 128}},          // negative and NaN count as 0
        {{0.0f, 1e-33f, 0.0f}, {0, 0, 0, 0}},            // below 1e-32: black
        {{inf, 1.0f, 0.0f}, {255, 0, 0, 255}},           // held at the largest value
        {{largest, 0x1p126f, 0.0f}, {255, 128, 0, 255}},
    };
    for (const sample& s : samples) {
        unsigned char rgbe[4];
        vesk::tessane::plugins::HDR::float_to_rgbe(s.rgb, rgbe);
        EXPECT_EQ(std::vector<int>(rgbe, rgbe + 4), std::vector<int>(s.rgbe, s.rgbe + 4))
            << s.rgb[0] << " " << s.rgb[1] << " " << s.rgb[2];
    }
    // Run-length rows take four pixels at a time: the same values there.
    const int width = 16;
    // Five samples are laid against groups of four: sample 0 lands at x = 0, 5, 10 and 15, once in
    // each place of a group.
    std::vector<float> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), samples[x % 5].rgb, samples[x % 5].rgb + 3);
    const boost::filesystem::path path = dir() / "edges.hdr";
    ASSERT_TRUE(ts::store(path, picture_of(width, 1, row)));
    const ts::picture_ptr loaded = ts::load(path);
    ASSERT_TRUE(loaded);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
            const unsigned char* want = samples[x % 5].rgbe;
            EXPECT_EQ(bits_of(pixel(*loaded, x, 0)[c]), bits_of(reference_component(want[c], want[3]))) << x << " " << c;
        }
}

TEST_F(hdr_write, OtherFormatsAreConvertedFirst) {
    ts::picture_ptr grey = ts::make_picture<ts::l8>(9, 2);
    for (int i = 0; i < grey->size(); ++i) grey->data()[i] = static_cast<unsigned char>(i * 13);
    const boost::filesystem::path path = dir() / "grey.hdr";
    ASSERT_TRUE(ts::store(path, grey)) << ts::last_error();
    const ts::picture_ptr loaded = ts::load(path);
    ASSERT_TRUE(loaded);
    const ts::picture_ptr expected = ts::convert(grey, L"r32g32b32f", 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) {
            // Eight bits of mantissa: within 1/256 of the value's magnitude.
            const float want = pixel(*expected, x, y)[0], got = pixel(*loaded, x, y)[0];
            // The brightest mantissa is 128 to 255 and loses less than one step, which is at most
            // 1/128 of the value. The constant term leaves room at black, where the relative part
            // is zero.
            EXPECT_NEAR(got, want, want / 128.0f + 1e-6f) << x << "," << y;
        }
}

TEST_F(hdr_write, RefusalsSayWhyAndLeaveNoFile) {
    const ts::picture_ptr good = picture_of(8, 1, sample_floats(8, 1));
    struct refusal {
        boost::filesystem::path path;
        ts::picture_ptr picture;
        const char* reason;
    };
    const refusal cases[] = {
        {dir() / "none.hdr", ts::picture_ptr(), "no picture to write"},
        {dir() / "empty.hdr", ts::make_picture<ts::r32g32b32f>(0, 4), "0 x 4 pixels has nothing to write"},
        {dir() / "missing" / "x.hdr", good, "No such file or directory"},
    };
    for (const refusal& c : cases) {
        EXPECT_FALSE(ts::store(c.path, c.picture));
        EXPECT_NE(ts::last_error().find(c.reason), std::string::npos) << ts::last_error();
        EXPECT_NE(ts::last_error().find("module hdr refused"), std::string::npos) << ts::last_error();
        EXPECT_FALSE(boost::filesystem::exists(c.path));
    }
    // A full disk, through a name that links to /dev/full.
    boost::filesystem::create_symlink("/dev/full", dir() / "full.hdr");
    // /dev/full can be opened but fails writes with ENOSPC, so this refusal comes from putting the
    // bytes out, unlike the missing directory above.
    EXPECT_FALSE(ts::store(dir() / "full.hdr", good));
    EXPECT_NE(ts::last_error().find("No space left on device"), std::string::npos) << ts::last_error();
    // Nothing but the link is left in the directory.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir()), boost::filesystem::directory_iterator()), 1);
}

}  // namespace
