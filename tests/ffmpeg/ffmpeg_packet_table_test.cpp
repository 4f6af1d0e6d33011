// The packed packet table gives back every record as it was put in, finds
// packets by position and decode time in and out of order, and holds 32
// bytes a packet at most, 8 and a little for even ones.
#include "ffmpeg_packet_table.hpp"

#include <gtest/gtest.h>

namespace cv = vesk::corvane::cv;

namespace {

cv::packet_record record(std::int64_t pos, std::int64_t dts, std::int64_t pts) {
    cv::packet_record made;
    made.pos = pos;
    made.dts = dts;
    made.pts = pts;
    made.duration = 512;
    made.size = 1000;
    return made;
}

TEST(ffmpeg_packet_table, gives_back_each_record_whole) {
    std::vector<cv::packet_record> records = {record(0, 0, 1024), record(100, AV_NOPTS_VALUE, 7), record(200, 9, AV_NOPTS_VALUE),
                                              record(-1, AV_NOPTS_VALUE, AV_NOPTS_VALUE),
                                              // too far apart for the packed offset, a duration past 32 bits
                                              record(300, -(std::int64_t{1} << 40), std::int64_t{1} << 40), record(400, 5, 6)};
    records[5].duration = std::int64_t{1} << 33;
    records[0].key = true;
    records[1].discard = true;
    records[2].corrupt = true;
    records[3].samples = 65535;
    records[4].samples = 65536;
    records[2].skip_start = 312;
    records[3].skip_end = 9;
    cv::packet_table table;
    for (const cv::packet_record& r : records) table.push_back(r);
    ASSERT_EQ(table.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(table[i] == records[i]) << i;
    std::size_t visited = 0;
    for (const cv::packet_record& r : table) EXPECT_TRUE(r == records[visited++]);
    EXPECT_EQ(visited, records.size());
}

TEST(ffmpeg_packet_table, finds_packets_by_position_and_decode_time) {
    struct {
        const char* name;
        std::vector<cv::packet_record> records;
        std::vector<std::pair<std::int64_t, int>> by_pos, by_dts;
    } cases[] = {
        {"in order", {record(10, 0, 0), record(20, 1, 3), record(30, 2, 1)}, {{20, 1}, {25, -1}, {40, -1}}, {{2, 2}, {5, -1}}},
        // An Ogg page: packets share its position, which names the first.
        {"shared positions", {record(10, 0, 0), record(50, 1, 1), record(50, 2, 2), record(90, 3, 3)}, {{50, 1}, {90, 3}}, {{1, 1}}},
        // Out of order, and a decode time given twice names neither packet.
        {"out of order", {record(30, 4, 4), record(10, 7, 7), record(-1, 4, 5), record(20, 1, 1)},
         {{10, 1}, {20, 3}, {30, 0}, {-5, -1}}, {{4, -1}, {7, 1}, {1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::packet_table table;
        for (const cv::packet_record& r : c.records) table.push_back(r);
        EXPECT_TRUE(table.has_positions());
        for (const auto& [pos, index] : c.by_pos) EXPECT_EQ(table.find_pos(pos), index) << pos;
        for (const auto& [dts, index] : c.by_dts) EXPECT_EQ(table.find_dts(dts), index) << dts;
        // Added to, the table looks again.
        table.push_back(record(1000, 1000, 1000));
        EXPECT_EQ(table.find_pos(1000), static_cast<int>(c.records.size()));
    }
    cv::packet_table unplaced;
    unplaced.push_back(record(-1, 0, 0));
    EXPECT_FALSE(unplaced.has_positions());
}

// Packets that follow one another evenly (sound) take 8 bytes and a little,
// B-frames on a steady clock 12, any others at most 32. Each record comes back whole either way, a
// position gigabytes from its block's first too, and a copy of the table
// added to leaves the original as it was.
TEST(ffmpeg_packet_table, holds_32_bytes_a_packet_and_8_for_even_ones) {
    const int count = 100000;
    cv::packet_table even, uneven;
    std::vector<cv::packet_record> uneven_records;
    for (int i = 0; i < count; ++i) {
        cv::packet_record sound = record(i * 300, i * 512, i * 512 + 1024);
        sound.samples = 960;
        sound.key = i % 250 == 0;  // keyframes now and then leave packets even
        even.push_back(sound);
        // Presentation offsets of B-frames, and now and then a packet past 4 GiB from the one before.
        cv::packet_record picture = record(std::int64_t{i} * 3000 + (i % 1000 == 999 ? std::int64_t{1} << 33 : 0), i * 512,
                                           i * 512 + (i % 3) * 512 + 512);
        picture.key = i % 250 == 0;
        uneven.push_back(picture);
        uneven_records.push_back(picture);
    }
    EXPECT_LE(even.bytes(), std::size_t{count} * 9);
    EXPECT_LE(uneven.bytes(), std::size_t{count} * 32);
    // Decode times on a steady clock, presentation offsets of B-frames: 12 bytes and a little.
    cv::packet_table b_frames;
    std::vector<cv::packet_record> b_frame_records;
    for (int i = 0; i < count; ++i) {
        cv::packet_record picture = record(std::int64_t{i} * 3000, i * 512, i * 512 + (i % 3) * 512 + 512);
        picture.key = i % 250 == 0;
        b_frames.push_back(picture);
        b_frame_records.push_back(picture);
    }
    EXPECT_LE(b_frames.bytes(), std::size_t{count} * 13);
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        cv::packet_record sound = record(i * 300, i * 512, i * 512 + 1024);
        sound.samples = 960;
        sound.key = i % 250 == 0;
        wrong += even[static_cast<std::size_t>(i)] != sound;
        wrong += uneven[static_cast<std::size_t>(i)] != uneven_records[static_cast<std::size_t>(i)];
        wrong += b_frames[static_cast<std::size_t>(i)] != b_frame_records[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(uneven.find_pos(uneven_records[1999].pos), 1999);
    EXPECT_EQ(even.find_dts(512 * 4321), 4321);

    cv::packet_table copy = even;
    copy.push_back(record(1, 2, 3));
    EXPECT_EQ(even.size(), std::size_t{count});
    EXPECT_EQ(even.back(), even[count - 1]);
    EXPECT_EQ(copy.back(), record(1, 2, 3));
    EXPECT_EQ(copy[count - 1], even[count - 1]);
}

}  // namespace
