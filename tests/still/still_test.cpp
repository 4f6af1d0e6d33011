// Pictures as media: one picture file as a clip of one frame, numbered files
// as a clip with exact seeks, and stores that write one file or a sequence.
#include "corvane/cv/frame_pattern.hpp"
#include "picture_samples.hpp"

#include "corvane/cv/corvane.hpp"

#include <gtest/gtest.h>

namespace cv = vesk::corvane::cv;
namespace ts = vesk::tessane::ts;
using namespace picture_samples;

namespace {

// The two helpers share one code: file number n is filled with grey 10 * n, so a pixel read back
// tells which file a frame came from. Numbers have to stay at 25 or below, since 260 would no
// longer fit a byte.
class still : public scratch {
protected:
    // Files number first .. first + count - 1 of pattern, each a grey level of its number.
    void make_sequence(const std::string& pattern, int first, int count) {
        for (int n = first; n < first + count; ++n) {
            ts::picture_ptr picture = ts::make_picture<ts::l8>(6, 4);
            // One l8 pixel is one byte, so filling the bytes fills the picture with that grey.
            std::memset(picture->data(), n * 10, static_cast<std::size_t>(picture->size()));
            char name[256];
            std::snprintf(name, sizeof name, pattern.c_str(), n);
            // A failed ASSERT leaves this helper but not the test that called it, which goes on
            // with fewer files.
            ASSERT_TRUE(ts::store(in_dir(name), picture)) << ts::last_error();
        }
    }

    // The grey level of the fetched frame at position.
    static int level_at(const cv::input_ptr& input, int position) {
        // The seek comes first because fetch() answers the frame at the current position. A
        // missing frame or picture gives -1, which no grey level equals, and one pixel is enough
        // because the pictures are uniform.
        input->seek(position, false);
        const cv::frame_ptr frame = input->fetch();
        if (!frame || !frame->get_image()) return -1;
        EXPECT_EQ(frame->get_position(), position);
        return pixels_as(frame->get_image(), L"l8").at(0);
    }
};

TEST(frame_pattern, NamesNumberedFilesAsPrintfDoes) {
    // Each pattern is given the number 42. The rows cover zero padding, no padding, and "%%"
    // standing for a plain percent sign beside the number.
    const std::pair<const char*, const char*> named[] = {
        {"frames/%04d.png", "frames/0042.png"}, {"f%d.exr", "f42.exr"}, {"100%%/x%02d.ppm", "100%/x42.ppm"}};
    for (const auto& [pattern, name] : named) {
        const auto parsed = cv::parse_frame_pattern(pattern);
        ASSERT_TRUE(parsed) << pattern;
        EXPECT_EQ(parsed->name(42), name);
    }
    // Names that must not count as a sequence: no conversion at all, a stray or trailing percent
    // sign, a conversion other than decimal, two numbers, and a zero flag with no width.
    for (const char* single : {"photo.png", "100%.png", "a%s.png", "%d%d.png", "%04x.png", "%00d.png", "x%"})
        EXPECT_FALSE(cv::parse_frame_pattern(single)) << single;
}

TEST_F(still, ASequenceIsAClipWithExactSeeks) {
    make_sequence("%03d.png", 1, 6);  // 001 .. 006: the start is found
    // Without a start parameter the first number is searched for and found to be 1, so position p
    // is file p + 1 and has grey (p + 1) * 10.
    const cv::input_ptr input = cv::create_input(in_dir("%03d.png"));
    ASSERT_TRUE(input) << cv::last_error();
    EXPECT_EQ(input->get_frames(), 6);
    EXPECT_DOUBLE_EQ(input->fps(), 25.0);
    EXPECT_EQ(input->get_width(), 6);
    EXPECT_EQ(input->get_height(), 4);
    EXPECT_EQ(input->module_name(), "still");
    EXPECT_EQ(cv::property_value(input->properties(), "video.frames"), "6");
    EXPECT_EQ(cv::property_value(input->properties(), "still.first_file"), in_dir("001.png"));
    // The positions jump forward, back to the start, to the last frame and then twice to the same
    // one, so a reader that merely stepped onward would give wrong levels. Position 4, for
    // example, is file 005 with grey 50.
    for (int position : {4, 0, 5, 2, 2}) EXPECT_EQ(level_at(input, position), (position + 1) * 10) << position;
    // 0.12 s * 25 fps = 3.
    input->seek_time(0.12, false);  // frame 3 at 25 fps
    EXPECT_EQ(input->fetch()->get_position(), 3);

    // Starting at 3 leaves files 003 to 006, so four frames, and position 0 now shows grey 30. The
    // rate is kept as a fraction, giving a frame duration of 1001/30000 s, about 33.4 ms.
    const cv::input_ptr from_three = cv::create_input(in_dir("%03d.png?start=3&fps=30000/1001"));
    ASSERT_TRUE(from_three) << cv::last_error();
    EXPECT_EQ(from_three->get_frames(), 4);
    EXPECT_NEAR(from_three->fps(), 29.97, 0.01);
    EXPECT_EQ(level_at(from_three, 0), 30);
    EXPECT_DOUBLE_EQ(from_three->fetch()->get_duration(), 1001.0 / 30000.0);

    // The highest file number a frame can have.
    boost::filesystem::copy_file(dir() / "003.png", dir() / "2147483647.png");
    // No int follows this number, so the search for the clip's end has to stop here without
    // counting on. "%03d" sets a minimum width, so all ten digits are printed. The file is a copy
    // of 003, hence grey 30 below.
    const cv::input_ptr at_the_end = cv::create_input(in_dir("%03d.png?start=2147483647"));
    ASSERT_TRUE(at_the_end) << cv::last_error();
    EXPECT_EQ(at_the_end->get_frames(), 1);
    EXPECT_EQ(level_at(at_the_end, 0), 30);

    // A gap ends the clip.
    boost::filesystem::remove(dir() / "004.png");
    // Files 005, 006 and 2147483647 are still there, but the clip ends before the missing 004 and
    // has three frames.
    const cv::input_ptr cut = cv::create_input(in_dir("%03d.png"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->get_frames(), 3);
}

TEST_F(still, APictureIsAClipOfOneFrame) {
    ASSERT_TRUE(ts::store(in_dir("photo.png"), make(L"r8g8b8", 9, 5)));
    const cv::input_ptr input = cv::create_input(in_dir("photo.png"));
    ASSERT_TRUE(input) << cv::last_error();
    EXPECT_EQ(input->get_frames(), 1);
    EXPECT_EQ(input->get_width(), 9);
    EXPECT_EQ(input->get_mime_type(), L"image/png");
    // As the file holds it, and as it is read.
    EXPECT_EQ(cv::property_value(input->properties(), "video.pixel_format"), "rgb24");
    EXPECT_EQ(cv::property_value(input->properties(), "video.read_as"), "b8g8r8a8");
    const cv::frame_ptr frame = input->fetch();
    ASSERT_TRUE(frame && frame->get_image());
    // Both sides are converted to r8g8b8 first, so the different layout the picture was read as
    // does not affect the comparison.
    EXPECT_EQ(pixels_as(frame->get_image(), L"r8g8b8"), pixels_as(make(L"r8g8b8", 9, 5), L"r8g8b8"));
    EXPECT_FALSE(input->has_audio());
}

TEST_F(still, InputsThatCannotOpenSayWhy) {
    make_sequence("%02d.ppm", 0, 2);
    // Each reason is a part of the expected message. The sequence holds files 00 and 01, so
    // start=5 is a valid number with no file behind it, while the later rows fail on the
    // parameters themselves.
    const std::pair<std::string, const char*> cases[] = {
        {in_dir("missing.png"), "module still refused"},
        {in_dir("%02d.ppm?start=5"), "no file '"},
        {in_dir("%02d.ppm?fps=0"), "fps=0 is not a rate N or N/D, N from 1 to 2147483647"},
        {in_dir("%02d.ppm?start=-1"), "start=-1 is not a whole number from 0 to 2147483647"},
        {in_dir("%02d.ppm?fsp=5"), "unknown parameter 'fsp' (did you mean 'fps'?); it takes start, fps"},
    };
    for (const auto& [uri, reason] : cases) {
        EXPECT_FALSE(cv::create_input(uri)) << uri;
        EXPECT_NE(cv::last_error().find(reason), std::string::npos) << cv::last_error();
    }
}

TEST_F(still, StoresWriteASequenceOrOneFile) {
    const cv::input_ptr grey = cv::create_input(std::string("template:"));
    ASSERT_TRUE(grey);
    // File numbers count accepted pushes from start and ignore the frame's position: positions 0,
    // 125 and 249 become 07, 08 and 09.
    const cv::store_ptr sequence = cv::create_store(in_dir("%02d.pgm?start=7"), grey->fetch());
    ASSERT_TRUE(sequence) << cv::last_error();
    ASSERT_TRUE(sequence->init()) << cv::last_error();
    for (int position : {0, 125, 249}) {
        grey->seek(position, false);
        EXPECT_TRUE(sequence->push(grey->fetch())) << cv::last_error();
    }
    // The refused frame must not use up a number or spoil the sequence, as the listing after
    // completion shows three files and no 10.pgm.
    EXPECT_FALSE(sequence->push(cv::frame_ptr(new cv::frame_type)));
    EXPECT_NE(cv::last_error().find("the frame has no picture"), std::string::npos) << cv::last_error();
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{}) << "a file of the sequence took its name before complete()";
    EXPECT_TRUE(cv::completed(*sequence)) << cv::last_error();
    EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"07.pgm", "08.pgm", "09.pgm"}));
    // 08 is the second push, frame 125 of the template, whose pixels are all grey 127. The
    // comparison covers the header and all 262144 pixel bytes.
    EXPECT_EQ(contents(dir() / "08.pgm"), "P5\n512 512\n255\n" + std::string(512 * 512, static_cast<char>(127)));

    // The numbers end at the largest int, which names a file too.
    const cv::store_ptr last = cv::create_store(in_dir("end-%d.pgm?start=2147483646"), grey->fetch());
    ASSERT_TRUE(last && last->init()) << cv::last_error();
    EXPECT_TRUE(last->push(grey->fetch())) << cv::last_error();
    EXPECT_TRUE(last->push(grey->fetch())) << cv::last_error();
    EXPECT_FALSE(last->push(grey->fetch()));
    EXPECT_EQ(cv::last_error(), "the sequence has run out of numbers");
    last->complete();
    EXPECT_TRUE(boost::filesystem::exists(dir() / "end-2147483647.pgm"));
    for (const char* name : {"end-2147483646.pgm", "end-2147483647.pgm"}) boost::filesystem::remove(dir() / name);

    // One file holds the picture pushed last, written with the writer's own query.
    const cv::store_ptr single = cv::create_store(in_dir("one.jpg?quality=90"), grey->fetch());
    ASSERT_TRUE(single && single->init()) << cv::last_error();
    for (int position : {0, 249}) {
        grey->seek(position, false);
        EXPECT_TRUE(single->push(grey->fetch())) << cv::last_error();
    }
    EXPECT_FALSE(boost::filesystem::exists(dir() / "one.jpg")) << "written before complete()";
    EXPECT_TRUE(cv::completed(*single)) << cv::last_error();
    // The mean is scaled from 0..1 to 0..255. A value starting with 253 belongs to frame 249,
    // whereas frame 0, pushed first, would give another level. Matching just the start leaves room
    // for a fraction after it.
    EXPECT_NE(run("identify -format '%w %[fx:mean*255]' " + in_dir("one.jpg")).find("512 253"), std::string::npos);

    const cv::store_ptr nowhere = cv::create_store(in_dir("missing/%02d.png"), grey->fetch());
    // init() succeeds although the directory is missing; the sequence store reports that on the
    // first push, when it has a picture to write.
    ASSERT_TRUE(nowhere && nowhere->init());
    EXPECT_FALSE(nowhere->push(grey->fetch()));
    EXPECT_NE(cv::last_error().find("module qtpix refused"), std::string::npos) << cv::last_error();
    EXPECT_NE(cv::last_error().find("No such file or directory"), std::string::npos) << cv::last_error();
}

// As users run it: the clip to numbered PNG files and back is the clip itself.
TEST_F(still, TheToolCopiesAClipToPngFilesAndBackByteForByte) {
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane";
    const std::string frames = in_dir("%04d.png");
    ASSERT_EQ(run(corvane + " copy template: '" + frames + "'"), "");
    // The template clip has 250 frames, numbered 0000 to 0249.
    EXPECT_EQ(names_in(dir()).size(), 250u);
    EXPECT_EQ(run(corvane + " copy '" + frames + "' template: > " + in_dir("back.ppm")), "");
    // The clip copied directly is the reference for the one that went through PNG files.
    EXPECT_EQ(run(corvane + " copy template: template: > " + in_dir("clip.ppm")), "");
    EXPECT_EQ(contents(dir() / "back.ppm"), contents(dir() / "clip.ppm"));
    // A range lands on the files it names.
    EXPECT_EQ(run(corvane + " copy '" + frames + "' template: --start 200f --frames 2 > " + in_dir("two.ppm")), "");
    const std::string clip = contents(dir() / "clip.ppm");
    // 15 bytes of header ("P6", "512 512" and "255", each with its newline) and three bytes per
    // pixel make 786447 bytes per frame. As every frame has the same size, frame 200 starts at 200
    // times that.
    const std::size_t frame_bytes = 15 + 512 * 512 * 3;
    EXPECT_EQ(contents(dir() / "two.ppm"), clip.substr(200 * frame_bytes, 2 * frame_bytes));
    EXPECT_NE(run(corvane + " info " + in_dir("0000.png")).find("512x512"), std::string::npos);
    // One picture through the image writers: a half-float EXR of frame 125.
    ASSERT_NE(run(corvane + " image " + in_dir("0125.png") + " --out '" + in_dir("frame.exr") + "?type=half'")
                  .find("checksum"),
              std::string::npos);
    const ts::picture_ptr frame = ts::load(in_dir("frame.exr"));
    ASSERT_TRUE(frame) << ts::last_error();
    // Frame 125 is uniformly grey 127, and has to come back as exactly that after the way through
    // half floats and back to 8 bits.
    EXPECT_EQ(pixels_as(frame, L"l8"), bytes(512 * 512, 127));
    EXPECT_NE(run(corvane + " image " + in_dir("0125.png") + " --out " + in_dir("frame.gif")).find("no module accepts"),
              std::string::npos);
}

}  // namespace

// A file URI names the file its decoded path says, through every reader and
// writer and through the still store, which hands the image writer the name
// and its parameters encoded again.
TEST_F(still, FileUrisNameTheDecodedFileThroughEveryModule) {
    for (const char* name : {"red.png", "red.hdr", "red.exr", "red.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ts::store(in_dir(name), make(L"r8g8b8", 3, 2))) << ts::last_error();
        // The picture has been stored by now, so the writer is still covered for this format; the
        // loads below are skipped.
        if (std::string(name) == "red.ppm") continue;  // the pnm module writes only
        EXPECT_TRUE(ts::load("file://" + in_dir(name))) << ts::last_error();
        EXPECT_TRUE(ts::load("file://localhost" + in_dir(name) + "#x")) << ts::last_error();
    }
    const cv::input_ptr picture = cv::open_input(in_dir("red.png"));
    ASSERT_TRUE(picture) << cv::last_error();
    // The encoded %3F and %26 belong to the file name, while the plain "?" added after it starts
    // the parameters. The store therefore has to write q?x&y=1.jpg with quality 90, and not cut
    // the name at its own question mark.
    const cv::store_ptr store = cv::open_store("file://" + in_dir("q%3Fx%26y=1.jpg") + "?quality=90", picture->fetch());
    ASSERT_TRUE(store) << cv::last_error();
    ASSERT_TRUE(store->init()) << cv::last_error();
    ASSERT_TRUE(store->push(picture->fetch())) << cv::last_error();
    // The file takes its name here, so both ways of opening it below have to come afterwards:
    // first by the decoded path, then by the encoded URI.
    store->complete();
    EXPECT_TRUE(ts::load(in_dir("q?x&y=1.jpg"))) << ts::last_error();
    EXPECT_TRUE(cv::open_input("file://" + in_dir("q%3Fx%26y=1.jpg"))) << cv::last_error();
}
