// The Qt picture reader on real files of many kinds: through the plug-in
// object, and through the module where routing matters.
#include "brevane/discover_query.hpp"
#include "brevane/manifest.hpp"
#include "brevane/pool.hpp"
#include "png_writer.hpp"
#include "samples.hpp"
#include "tessane/image_io.hpp"
#include "tessane/plugins/qtpix/qtpix_plugin.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImageReader>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace ts = vesk::tessane::ts;
using vesk::tessane::plugins::QTPIX::QTPIX_plugin;
using qtpix_test::sample;
// The plug-in declares none of these: the image library's base gives them.
static_assert(std::is_default_constructible<QTPIX_plugin>::value && std::is_copy_constructible<QTPIX_plugin>::value &&
                  std::is_copy_assignable<QTPIX_plugin>::value,
              "a plug-in is made, copied and assigned as its base allows");

// What ImageMagick's output is compared at, if at all.
enum class reference { none, bytes8, samples16 };

struct sample_case {
    const char* file;
    QImage::Format qt_format;  // the route the sample exercises
    reference imagemagick;
};

void PrintTo(const sample_case& c, std::ostream* out) { *out << c.file; }

// Rows marked none are compared with Qt's pixel() alone. The format in each row is asserted before
// the plug-in loads the file, so a row holds only as long as Qt decodes the file to that format.
const sample_case sample_cases[] = {
    {"rgb8.png", QImage::Format_RGB32, reference::bytes8},
    {"rgba8.png", QImage::Format_ARGB32, reference::bytes8},
    {"palette.png", QImage::Format_Indexed8, reference::bytes8},
    {"palette_alpha.png", QImage::Format_Indexed8, reference::bytes8},
    {"grey8.png", QImage::Format_Grayscale8, reference::bytes8},
    {"grey16.png", QImage::Format_Grayscale16, reference::samples16},
    {"mono.png", QImage::Format_Mono, reference::bytes8},
    {"rgb16.png", QImage::Format_RGBX64, reference::samples16},
    {"rgba16.png", QImage::Format_RGBA64, reference::samples16},
    {"width1.png", QImage::Format_RGB32, reference::bytes8},
    {"photo.jpg", QImage::Format_RGB32, reference::none},
    {"grey.jpg", QImage::Format_Grayscale8, reference::none},
    {"palette.gif", QImage::Format_RGB32, reference::bytes8},
    {"transparent.gif", QImage::Format_ARGB32, reference::bytes8},
    {"rgb24.bmp", QImage::Format_RGB32, reference::bytes8},
    {"palette8.bmp", QImage::Format_Indexed8, reference::bytes8},
    {"rgba32.bmp", QImage::Format_ARGB32, reference::bytes8},
    {"rgb.ppm", QImage::Format_RGB32, reference::bytes8},
    {"grey.pgm", QImage::Format_Grayscale8, reference::bytes8},
    {"mono.pbm", QImage::Format_Mono, reference::bytes8},
    {"rgb16.ppm", QImage::Format_RGB32, reference::samples16},
    {"rgb.tif", QImage::Format_RGB32, reference::bytes8},
    {"premultiplied.tif", QImage::Format_ARGB32_Premultiplied, reference::none},
    {"lossless.webp", QImage::Format_ARGB32, reference::bytes8},
    {"lossy.webp", QImage::Format_RGB32, reference::none},
};

QImage qt_image(const std::string& path) { return QImage(QString::fromStdString(path)); }

// Standard error written while f runs.
template <typename F>
std::string stderr_of(F f) {
    ::testing::internal::CaptureStderr();
    // The result of f is dropped, so callers pass a lambda that stores the picture in a variable
    // of their own.
    f();
    return ::testing::internal::GetCapturedStderr();
}

class sample_file : public ::testing::TestWithParam<sample_case> {};

// Decodes each sample twice, through Qt directly and through the plug-in, and compares the bytes.
// Where a reference exists, ImageMagick's pixels back this up, because a mistake in Qt's own
// decoding would be the same on both sides of the first comparison.
TEST_P(sample_file, loads_as_qt_pixel_and_imagemagick_give_it) {
    const sample_case& c = GetParam();
    const std::string path = sample(c.file);
    const QImage qt = qt_image(path);
    // Also stops at a missing sample: a null image has the invalid format, which no row lists.
    ASSERT_EQ(qt.format(), c.qt_format) << "the sample no longer exercises the route it was made for";

    ts::picture_ptr picture;
    EXPECT_EQ(stderr_of([&] { picture = QTPIX_plugin().load(path); }), "");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format->pixel_format, L"b8g8r8a8");
    ASSERT_EQ(picture->width(), qt.width());
    ASSERT_EQ(picture->height(), qt.height());
    EXPECT_EQ(picture->pitch(), qt.width() * 4);
    const std::vector<unsigned char> bytes = qtpix_test::picture_bytes(*picture);
    EXPECT_TRUE(qtpix_test::same_pixels(bytes, qtpix_test::bgra_by_pixel(qt), qt.width())) << "against Qt's pixel()";
    // The reference is a file of raw pixels beside the sample: .bgra is compared as it is, while
    // .bgra16 is first brought down to 8 bits per channel.
    if (c.imagemagick == reference::bytes8) {
        EXPECT_TRUE(qtpix_test::same_pixels(bytes, qtpix_test::read_file(path + ".bgra"), qt.width()))
            << "against ImageMagick";
    } else if (c.imagemagick == reference::samples16) {
        EXPECT_TRUE(qtpix_test::same_pixels(
            bytes, qtpix_test::rounded_to_8_bits(qtpix_test::read_file(path + ".bgra16")), qt.width()))
            << "against ImageMagick";
    }
}

INSTANTIATE_TEST_SUITE_P(imagemagick_samples, sample_file, ::testing::ValuesIn(sample_cases),
                         [](const ::testing::TestParamInfo<sample_case>& info) {
                             std::string name = info.param.file;
                             // Test names may not hold dots: rgb8.png becomes rgb8_png.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The picture is red in its first pixel and blue in the other five, so a mix-up shows by its
// place: rows in reverse order would put red at pixel 3, mirrored rows at pixel 2.
TEST(qtpix_plugin, keeps_the_palette_colour_and_row_order_of_a_small_paletted_picture) {
    const QImage qt = qt_image(sample("red3x2.png"));
    ASSERT_EQ(qt.depth(), 8);
    const ts::picture_ptr picture = QTPIX_plugin().load(sample("red3x2.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 3);
    EXPECT_EQ(picture->height(), 2);
    EXPECT_EQ(picture->pitch(), 12);
    const std::vector<unsigned char> bytes = qtpix_test::picture_bytes(*picture);
    // In blue, green, red, alpha order, so red has its 255 in the third byte; swapped channels
    // would exchange the two colours.
    const std::vector<unsigned char> red{0, 0, 255, 255}, blue{255, 0, 0, 255};
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), red);
    for (std::size_t pixel = 1; pixel < 6; ++pixel)
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4 * pixel, bytes.begin() + 4 * pixel + 4), blue) << pixel;
}

TEST(qtpix_plugin, keeps_the_stored_alpha_of_every_pixel) {
    const ts::picture_ptr picture = QTPIX_plugin().load(sample("rgba8.png"));
    ASSERT_TRUE(picture);
    const std::vector<unsigned char> bytes = qtpix_test::picture_bytes(*picture);
    const std::vector<unsigned char> expected = qtpix_test::read_file(sample("rgba8.png.bgra"));
    std::set<unsigned char> alphas;
    for (std::size_t i = 3; i < bytes.size(); i += 4) alphas.insert(expected[i]);
    // The sample's alpha ramps from opaque to clear, so alpha is really varied.
    ASSERT_GE(alphas.size(), 20u);
    // Both ends have to occur: opaque pixels alone would let a loader pass that writes 255
    // everywhere.
    ASSERT_TRUE(alphas.count(0) && alphas.count(255));
    for (std::size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], expected[i]) << "pixel " << i / 4;
}

// ImageMagick writes two-colour palettes without partial transparency, so
// this picture is put together by hand: 1 bit per pixel, two translucent entries.
TEST(qtpix_plugin, takes_each_pixel_of_a_1_bit_picture_from_its_two_colour_table_with_its_alpha) {
    const std::string path = qtpix_test::scratch("two_colours.png");
    // A pixel's bit is its index into the palette in the order given below, so 0 means blue and 1
    // means red.
    const qtpix_test::palette_entry blue{0, 0, 255, 102}, red{255, 0, 0, 230};
    // 11 x 2: bits 10110011 101 on the first row, their inverse on the second.
    qtpix_test::write_png(path, {11, 2, 1, 3}, {0xb3, 0xa0, 0x4c, 0x40}, {blue, red});
    const QImage qt = qt_image(path);
    // Mono keeps the leftmost pixel in the highest bit, as the PNG rows do.
    ASSERT_EQ(qt.format(), QImage::Format_Mono);
    ASSERT_EQ(qt.colorTable(), (QList<QRgb>{qRgba(0, 0, 255, 102), qRgba(255, 0, 0, 230)}));

    const ts::picture_ptr picture = QTPIX_plugin().load(path);
    ASSERT_TRUE(picture);
    // Both rows of 11 joined: 0xb3 and the top three bits of 0xa0, then 0x4c and the top three
    // bits of 0x40. The five low bits of each second byte are padding and must not turn up as
    // pixels.
    const std::string bits = "1011001110101001100010";
    std::vector<unsigned char> expected;
    for (char bit : bits) {
        const qtpix_test::palette_entry& e = bit == '1' ? red : blue;
        expected.insert(expected.end(), {e.blue, e.green, e.red, e.alpha});
    }
    EXPECT_TRUE(qtpix_test::same_pixels(qtpix_test::picture_bytes(*picture), expected, 11));
}

// Qt's PNG decoder has libpng report on standard error itself; nothing else
// may appear there: Qt's own reason goes to the caller instead.
void expect_only_libpng_lines(const std::string& written) {
    std::istringstream lines(written);
    // rfind with start 0 looks at the beginning of the line only. With nothing written the loop
    // does not run, and the check passes.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("libpng ", 0), 0u) << line;
}

// The three cases fail at different points: opening the file, reading its data and recognising its
// format.
TEST(qtpix_plugin, answers_null_with_qts_reason_for_what_qt_cannot_read) {
    const struct {
        std::string path;
        const char* reason;
    } table[] = {
        {qtpix_test::scratch("missing.png"), "cannot open: No such file or directory"},
        {sample("truncated.png"), "Qt: Unable to read image data"},
        {sample("text.png"), "Qt: Unsupported image format"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.path);
        ts::picture_ptr picture;
        expect_only_libpng_lines(stderr_of([&] { picture = ts::load(row.path); }));
        EXPECT_FALSE(picture);
        // The message wraps the reason with the module and the path; a file that cannot be opened
        // has a reason without the Qt prefix.
        EXPECT_EQ(ts::last_error(), "module qtpix refused '" + row.path + "': " + row.reason);
    }
}

// A 1-bit picture is small for Qt, but as 32-bit pixels it needs more bytes
// than a picture can hold: refused before anything is allocated. Qt reads so
// large a picture only for a program that lifted its allocation limit.
TEST(qtpix_plugin, refuses_a_picture_too_large_for_32_bit_sizes) {
    const std::string path = qtpix_test::scratch("huge.png");
    // 24000 x 24000 pixels take 72,000,000 bytes at 1 bit each, but 2,304,000,000 at 4 bytes each,
    // above the signed 32-bit maximum of 2,147,483,647.
    qtpix_test::write_png(path, {24000, 24000, 1, 0}, {});
    // The limit is global to the process, so the destructor restores it even when an ASSERT leaves
    // the test early. previous is initialised before the constructor body sets the limit to 0,
    // which means no limit.
    const struct lifted_limit {
        lifted_limit() : previous(QImageReader::allocationLimit()) { QImageReader::setAllocationLimit(0); }
        ~lifted_limit() { QImageReader::setAllocationLimit(previous); }
        int previous;
    } lifted;
    // Shows that Qt can read the file, so that the null picture below is the plug-in's own
    // refusal.
    ASSERT_FALSE(qt_image(path).isNull());
    const std::int64_t outstanding = vesk::brevane::pool::outstanding_bytes();
    ts::picture_ptr picture;
    EXPECT_EQ(stderr_of([&] { picture = QTPIX_plugin().load(path); }), "");
    EXPECT_FALSE(picture);
    // The refusal leaves the pool's balance where it was, so no buffer stays behind.
    EXPECT_EQ(vesk::brevane::pool::outstanding_bytes(), outstanding);
}

// The module reads in a plain console process: Qt finds its image format
// plug-ins (JPEG, GIF, TIFF, WebP) without an application object.
TEST(qtpix_module, loads_through_the_image_library_without_a_qt_application) {
    // Guards the premise: with an application object made elsewhere in this process, the test
    // would prove nothing.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    for (const char* file : {"rgb8.png", "photo.jpg", "palette.gif", "rgb.tif", "lossless.webp", "rgb24.bmp", "rgb.ppm"}) {
        SCOPED_TRACE(file);
        const ts::picture_ptr picture = ts::load(sample(file));
        ASSERT_TRUE(picture);
        const QImage qt = qt_image(sample(file));
        EXPECT_TRUE(qtpix_test::same_pixels(qtpix_test::picture_bytes(*picture), qtpix_test::bgra_by_pixel(qt),
                                            qt.width()));
    }
}

// Queries for the tessane input plug-ins that fit the uri and tells whether qtpix is among them,
// at whatever place in the order.
bool routed_to_qtpix(const std::string& uri) {
    vesk::brevane::detail::discover_query_impl query;
    query(L"tessane", L"input", vesk::brevane::to_wstring(uri));
    return std::any_of(query.begin(), query.end(),
                       [](const vesk::brevane::plugin_proxy& p) { return p.description().name == "qtpix"; });
}

TEST(qtpix_module, is_offered_every_format_qt_reads_and_no_radiance_or_falloff_file) {
    std::vector<std::string> extensions;
    // Taken from Qt at run time, so the list follows the image plug-ins installed. hdr and pic are
    // left out because the last loop expects them not to reach qtpix.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        if (format != "hdr" && format != "pic") extensions.push_back("." + format.toStdString());
    // An empty list would let the loop below pass without testing anything.
    ASSERT_TRUE(std::count(extensions.begin(), extensions.end(), ".png"));
    for (const std::string& extension : extensions) EXPECT_TRUE(routed_to_qtpix("/pictures/a" + extension)) << extension;
    EXPECT_TRUE(routed_to_qtpix("/pictures/SHOUTING.JPG"));
    // In a.png.txt the last extension counts, not the .png before it.
    for (const char* other : {"a.hdr", "a.pic", "64.falloff", "a.png.txt"}) EXPECT_FALSE(routed_to_qtpix(other)) << other;
}

}  // namespace
