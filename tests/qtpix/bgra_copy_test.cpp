// copy_as_bgra against Qt's own pixel(), for every pixel format Qt has: the
// fast routes must give exactly the bytes of one pixel() call per pixel.
#include "samples.hpp"
#include "tessane/plugins/qtpix/bgra_copy.hpp"

#include <gtest/gtest.h>

#include <QFloat16>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using vesk::tessane::plugins::QTPIX::copy_as_bgra;

// One test parameter: the name serves both the failure messages and the generated test names.
struct named_format {
    QImage::Format format;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const named_format& f, std::ostream* out) { *out << f.name; }

// Builds the enumerator and its text from one token, so the two cannot drift apart.
#define FORMAT(f) named_format{QImage::Format_##f, #f}
const named_format all_formats[] = {
    FORMAT(Mono), FORMAT(MonoLSB), FORMAT(Indexed8), FORMAT(RGB32), FORMAT(ARGB32), FORMAT(ARGB32_Premultiplied),
    FORMAT(RGB16), FORMAT(ARGB8565_Premultiplied), FORMAT(RGB666), FORMAT(ARGB6666_Premultiplied), FORMAT(RGB555),
    FORMAT(ARGB8555_Premultiplied), FORMAT(RGB888), FORMAT(RGB444), FORMAT(ARGB4444_Premultiplied), FORMAT(RGBX8888),
    FORMAT(RGBA8888), FORMAT(RGBA8888_Premultiplied), FORMAT(BGR30), FORMAT(A2BGR30_Premultiplied), FORMAT(RGB30),
    FORMAT(A2RGB30_Premultiplied), FORMAT(Alpha8), FORMAT(Grayscale8), FORMAT(RGBX64), FORMAT(RGBA64),
    FORMAT(RGBA64_Premultiplied), FORMAT(Grayscale16), FORMAT(BGR888), FORMAT(RGBX16FPx4), FORMAT(RGBA16FPx4),
    FORMAT(RGBA16FPx4_Premultiplied), FORMAT(RGBX32FPx4), FORMAT(RGBA32FPx4), FORMAT(RGBA32FPx4_Premultiplied),
};
#undef FORMAT

// Relies on the order of QImage::Format: of the formats in the table, those from RGBX16FPx4 on
// hold floating-point channels.
bool is_floating_point(QImage::Format format) { return format >= QImage::Format_RGBX16FPx4; }
// Also rests on enumerator order: Mono, MonoLSB and Indexed8 come before every other format in the
// table.
bool is_indexed(QImage::Format format) { return format <= QImage::Format_Indexed8; }

// Random colour channels in [-0.25, 1.25]: Qt clamps those outside [0, 1].
// One in sixteen is NaN or an infinity, which conversions and pixel() must
// also agree on.
void fill_floating_point(QImage& image, std::mt19937& random) {
    std::uniform_real_distribution<float> channel(-0.25f, 1.25f);
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()};
    const auto next = [&] {
        // The low four bits decide whether the value is special and the next two choose which:
        // 0x30 is divisible by 16 and 0x30 >> 4 is 3, so it gives the negated NaN.
        const std::uint32_t pick = random();
        return pick % 16 == 0 ? special[(pick >> 4) % 4] : channel(random);
    };
    // 64 bits per pixel means four 16-bit floats; the other floating-point formats have 128 bits,
    // four 32-bit floats.
    const bool half = image.depth() == 64;
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int i = 0; i < image.width() * 4; ++i) {
            if (half) {
                const qfloat16 value(next());
                std::memcpy(row + 2 * i, &value, 2);
            } else {
                const float value = next();
                std::memcpy(row + 4 * i, &value, 4);
            }
        }
    }
}

enum class content { random_bytes, counting_words };

// Every byte of the scan lines, padding included: either random, or 16-bit
// words counting up so that 16-bit formats see every sample value.
void fill_bytes(QImage& image, content kind, std::mt19937& random) {
    // Runs on from row to row and wraps after 65535. A 300 x 500 picture of 16-bit pixels has
    // 150,000 words, enough to go through all 65,536 values at least twice.
    std::uint16_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i + 1 < image.bytesPerLine(); i += 2, ++count) {
            const std::uint16_t word = kind == content::random_bytes ? static_cast<std::uint16_t>(random()) : count;
            std::memcpy(row + i, &word, 2);
        }
    }
}

// Tables shorter than the index range leave indices that pixel() answers with 0.
QList<QRgb> random_colour_table(int size, std::mt19937& random) {
    QList<QRgb> table;
    for (int i = 0; i < size; ++i) table.push_back(static_cast<QRgb>(random()));
    return table;
}

QImage make_source(QImage::Format format, int width, int height, content kind, int table_size) {
    QImage image(width, height, format);
    // A fixed seed makes a failure repeatable. Height and content kind are not part of it, so
    // floating-point pictures, which ignore the kind, come out the same for both kinds.
    std::mt19937 random(static_cast<std::uint32_t>(format * 7919 + width + table_size));
    if (is_floating_point(format))
        fill_floating_point(image, random);
    else
        fill_bytes(image, kind, random);
    if (is_indexed(format)) image.setColorTable(random_colour_table(table_size, random));
    return image;
}

// Copies with a pitch wider than the row and checks the padding is left alone.
std::vector<unsigned char> copy_rows(const QImage& source, bool& padding_intact) {
    constexpr unsigned char sentinel = 0xab;
    constexpr std::size_t padding = 12;
    // For a width of 7 a row is 28 bytes and the pitch 40, so a copy that took the row length for
    // the pitch would write its second row into the padding of the first.
    const std::size_t row = static_cast<std::size_t>(source.width()) * 4, pitch = row + padding;
    std::vector<unsigned char> buffer(pitch * static_cast<std::size_t>(source.height()), sentinel);
    copy_as_bgra(source, buffer.data(), pitch);
    std::vector<unsigned char> packed;
    padding_intact = true;
    for (int y = 0; y < source.height(); ++y) {
        const auto start = buffer.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * pitch);
        // Keeps only the pixel bytes, so the result is width * 4 * height bytes long whatever the
        // pitch.
        packed.insert(packed.end(), start, start + static_cast<std::ptrdiff_t>(row));
        for (auto it = start + static_cast<std::ptrdiff_t>(row); it != start + static_cast<std::ptrdiff_t>(pitch); ++it)
            padding_intact = padding_intact && *it == sentinel;
    }
    return packed;
}

class every_format : public ::testing::TestWithParam<named_format> {
protected:
    // pixel() warns about every index past the colour table.
    void SetUp() override { previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); }
    // Puts back the handler that SetUp replaced; it is global to the process, and later tests
    // would otherwise stay silent.
    void TearDown() override { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_P(every_format, gives_the_bytes_of_pixel) {
    const QImage::Format format = GetParam().format;
    // Single pixels, odd sizes, several conversion bands with a short last one,
    // and rows wider than one band.
    const struct { int width, height; } sizes[] = {{1, 1}, {1, 3}, {7, 5}, {300, 500}, {70001, 2}};
    // 256 entries cover every index a byte can hold and 200 leave 200 to 255 without a colour; for
    // the 1-bit formats 2 entries are complete. Formats without a table get a single 0, which just
    // runs the loop once.
    const std::vector<int> table_sizes = format == QImage::Format_Indexed8 ? std::vector<int>{0, 2, 200, 256}
                                         : is_indexed(format)               ? std::vector<int>{0, 1, 2}
                                                                            : std::vector<int>{0};
    for (const auto& size : sizes)
        for (const content kind : {content::random_bytes, content::counting_words})
            for (const int table_size : table_sizes) {
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", content " +
                             std::to_string(static_cast<int>(kind)) + ", colour table " + std::to_string(table_size));
                const QImage source = make_source(format, size.width, size.height, kind, table_size);
                // QImage turns into a null image of invalid format when it cannot allocate its
                // pixels, which would leave nothing to compare.
                ASSERT_EQ(source.format(), format);
                bool padding_intact = false;
                const std::vector<unsigned char> copied = copy_rows(source, padding_intact);
                EXPECT_TRUE(padding_intact);
                EXPECT_TRUE(qtpix_test::same_pixels(copied, qtpix_test::bgra_by_pixel(source), size.width));
            }
}

// Test names may hold only letters, digits and underscores, which the enumerator names satisfy.
INSTANTIATE_TEST_SUITE_P(qt_formats, every_format, ::testing::ValuesIn(all_formats),
                         [](const ::testing::TestParamInfo<named_format>& info) { return std::string(info.param.name); });

}  // namespace
