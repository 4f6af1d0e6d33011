// Values come back as they were put in, whether a block goes up evenly
// (packets that give as many samples each), unevenly (some skipped at the
// start, a short packet), down and up (B-frames' packets in presentation
// order), or further apart than 4 bytes tell; and a value in order is found.
#include "ffmpeg_packed_series.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace cv = vesk::corvane::cv;

namespace {

TEST(ffmpeg_packed_series, give_back_each_start_and_find_the_packet_of_a_sample) {
    std::vector<std::int64_t> starts;
    std::int64_t at = 0;
    for (int i = 0; i < 2000; ++i) {
        starts.push_back(at);
        at += i == 0 ? 648 : i == 700 ? std::int64_t{1} << 33 : i % 997 == 0 ? 17 : 960;
    }
    starts.push_back(at);
    cv::packed_series table;
    for (const std::int64_t start : starts) table.push_back(start);
    ASSERT_EQ(table.size(), starts.size());
    int wrong = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) wrong += table[i] != starts[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(table.back(), at);
    for (const std::int64_t sample : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{647}, std::int64_t{648}, starts[701] - 1,
                                      starts[701], at - 1, at}) {
        const auto expected = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end() - 1, sample) - starts.begin());
        EXPECT_EQ(table.count_at_or_before(sample, starts.size() - 1), expected) << sample;
    }
    cv::packed_series reordered;
    std::vector<std::int64_t> packets;
    for (int i = 0; i < 1000; ++i) packets.push_back(i % 4 == 1 ? i + 2 : i % 4 == 3 ? i - 2 : i);
    packets.push_back(std::int64_t{1} << 40);
    packets.push_back(-(std::int64_t{1} << 40));
    for (const std::int64_t packet : packets) reordered.push_back(packet);
    wrong = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) wrong += reordered[i] != packets[i];
    EXPECT_EQ(wrong, 0);
    // Even blocks cost nothing a packet.
    cv::packed_series even;
    for (int i = 0; i < 100000; ++i) even.push_back(std::int64_t{i} * 960);
    EXPECT_LE(even.bytes(), 100000u / 2);
}

}  // namespace
