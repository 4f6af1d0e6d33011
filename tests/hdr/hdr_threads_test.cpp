// Pictures large enough for the threaded decoder give the same bits on 1, 2
// and 8 threads, and the same refusals.
#include "rgbe_test_files.hpp"

#include "tessane/tessane.hpp"

#include <cstdlib>
#include <fstream>
#include <random>

namespace ts = vesk::tessane::ts;
using namespace hdr_test;

namespace {

// 1024 x 1024 and wider: past the size from which the decoder shares out work.
constexpr int width = 1031;
constexpr int height = 1030;

// Runs and literals of varied lengths in every channel, all exponents.
bytes mixed_scanline(std::mt19937& random) {
    bytes out = rle_marker(width);
    for (int channel = 0; channel < 4; ++channel) {
        for (int left = width; left > 0;) {
            const int n = std::min<int>(left, 1 + static_cast<int>(random() % 128));
            if (random() % 2 != 0 && n <= 127) {
                out += raw({128 + n, static_cast<int>(random() & 255)});
            } else {
                std::vector<unsigned char> literal(static_cast<std::size_t>(n));
                for (auto& b : literal) b = static_cast<unsigned char>(random());
                out += literal_channel(literal);
            }
            left -= n;
        }
    }
    return out;
}

// Literal data full of the bytes of this width's marker, so that a search for
// scanlines that starts anywhere but at a true one is led astray.
bytes marker_like_picture() {
    const bytes marker = rle_marker(width);
    std::vector<unsigned char> channel;
    for (int x = 0; x < width; ++x) channel.push_back(static_cast<unsigned char>(marker[x % 4]));
    bytes file = header(width, height);
    for (int y = 0; y < height; ++y) {
        file += marker;
        for (int c = 0; c < 4; ++c) file += literal_channel(channel);
    }
    return file;
}

bytes mixed_picture(int flat_from = height) {
    std::mt19937 random(11);
    bytes file = header(width, height);
    for (int y = 0; y < flat_from; ++y) file += mixed_scanline(random);
    for (int i = 0; i < (height - flat_from) * width; ++i)
        file += raw({static_cast<int>(random() & 255), 7, 200, 1 + static_cast<int>(random() % 255)});
    return file;
}

// The pixel floats without padding, or empty when nothing loaded.
std::vector<float> floats_of(const ts::picture_ptr& picture) {
    std::vector<float> out;
    if (!picture) return out;
    for (int y = 0; y < picture->height(); ++y) out.insert(out.end(), pixel(*picture, 0, y), pixel(*picture, 0, y) + 3 * width);
    return out;
}

int process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

class hdr_threads : public scratch_files {
protected:
    void TearDown() override {
        ts::set_threads(1);
        scratch_files::TearDown();
    }
};

// Runs first: nothing has asked for threads yet.
TEST_F(hdr_threads, NoThreadIsStartedUnlessAskedFor) {
    const auto path = write("mixed.hdr", mixed_picture());
    EXPECT_EQ(ts::threads(), 1);
    ASSERT_TRUE(ts::load(path));
    EXPECT_EQ(process_threads(), 1);
    ts::set_threads(4);
    ASSERT_TRUE(ts::load(path));
    EXPECT_EQ(process_threads(), 4);
    ts::set_threads(1);
    EXPECT_EQ(process_threads(), 1);
}

TEST_F(hdr_threads, ThreadCountsGiveTheSameBitsAndRefusals) {
    bytes broken = mixed_picture();
    broken[broken.size() / 2] = 0;  // most likely a count of 0 or a passed end; the reference says which
    const struct {
        const char* name;
        bytes file;
    } cases[] = {
        {"mixed.hdr", mixed_picture()},
        {"turns-flat.hdr", mixed_picture(700)},
        {"cut-short.hdr", mixed_picture().substr(0, mixed_picture().size() - 3)},
        {"cut-in-flat-part.hdr", mixed_picture(700).substr(0, mixed_picture(700).size() - 1)},
        {"broken.hdr", broken},
        {"marker-like-literals.hdr", marker_like_picture()},
        {"marker-like-literals-cut.hdr", marker_like_picture().substr(0, marker_like_picture().size() / 2)},
        {"wrong-marker-width.hdr", header(width, height) + rle_solid_scanline(width - 1, 1, 2, 3, 130)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write(c.name, c.file);
        ts::set_threads(1);
        const std::vector<float> reference = floats_of(ts::load(path));
        for (int threads : {2, 8}) {
            ts::set_threads(threads);
            const std::vector<float> floats = floats_of(ts::load(path));
            ASSERT_EQ(floats.size(), reference.size()) << threads << " threads";
            // A refused file gives no floats at all, and memcmp must not see its null data.
            EXPECT_TRUE(floats.empty() ||
                        std::memcmp(floats.data(), reference.data(), floats.size() * sizeof(float)) == 0)
                << threads << " threads";
        }
    }
    // The cases take the routes they were made for.
    ts::set_threads(1);
    EXPECT_TRUE(ts::load(write("a.hdr", mixed_picture())));
    EXPECT_TRUE(ts::load(write("b.hdr", mixed_picture(700))));
    EXPECT_TRUE(ts::load(write("e.hdr", marker_like_picture())));
    EXPECT_FALSE(ts::load(write("c.hdr", mixed_picture().substr(0, mixed_picture().size() - 3))));
    EXPECT_FALSE(ts::load(write("d.hdr", header(width, height) + rle_solid_scanline(width - 1, 1, 2, 3, 130))));
}

}  // namespace
