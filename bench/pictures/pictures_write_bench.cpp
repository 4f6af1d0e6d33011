// Writing pictures through ts::store against the peers, on the same pictures
// in one run (cases interleaved, round after round; medians):
//
//   Radiance  a 2048 x 1024 float picture, against stbi_write_hdr (goal: at
//             least 3 times its speed)
//   PNG, JPEG the same picture as 8-bit RGB, against QImage::save of a QImage
//             of the same pixels (goal: at most 1.05 times its time)
//   PNG load + save  an opaque 8-bit RGB PNG loaded and saved again, against
//             QImage doing the same (which keeps the file's RGB); goal: at
//             most its time, and a file no larger
//   OpenEXR   loading and storing (float, zip), on one thread and on 8
//             (ts::set_threads), against oiiotool reading and writing the
//             same file (on all its threads), and oiiotool's start-up alone
//
// ts::store writes beside the target and renames the file when it is on the
// disk (fsync), which the peers do not; the fsync is timed apart too. Run it
// with a directory on a memory file system (/dev/shm) to leave the disk out.
//
// Usage: pictures_write_bench [ROUNDS [DIRECTORY]]   (7, the temporary directory)
#include "tessane/tessane.hpp"

#include "interleaved.hpp"
#include "rgbe_writer.hpp"
#include "stb_image_peer.hpp"
#include "stb_image_write_peer.hpp"

#include <QImage>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ts = vesk::tessane::ts;

namespace {

bool shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// Writes bytes to a new file and fsyncs it: what the safe replacement adds.
bool write_and_sync(const std::string& file, const std::vector<char>& bytes) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0) return false;
    const bool written = ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool synced = ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && written && synced;
}

std::vector<char> file_bytes(const std::string& file) {
    std::vector<char> bytes(boost::filesystem::file_size(file));
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) bytes.clear();
    if (in != nullptr) std::fclose(in);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const boost::filesystem::path dir = (argc > 2 ? boost::filesystem::path(argv[2]) : boost::filesystem::temp_directory_path()) /
                                        boost::filesystem::unique_path("corvane-pictures-bench-%%%%-%%%%");
    std::printf("writing in %s\n", dir.parent_path().c_str());
    boost::filesystem::create_directories(dir);
    const auto at = [&](const char* name) { return (dir / name).string(); };
    const int width = 2048, height = 1024;
    if (!shell("convert -seed 1 -size 2048x1024 plasma:fractal " + at("source.png"))) {
        std::fprintf(stderr, "ImageMagick could not make the picture\n");
        return 1;
    }
    if (!shell("convert " + at("source.png") + " -depth 8 " + at("source8.png"))) {
        std::fprintf(stderr, "ImageMagick could not make the 8-bit picture\n");
        return 1;
    }
    const ts::picture_ptr loaded = ts::load(at("source.png"));
    const ts::picture_ptr rgb = ts::convert(loaded, L"r8g8b8", 0);
    ts::picture_ptr floats = ts::convert(loaded, L"r32g32b32f", 0);
    if (!rgb || !floats) {
        std::fprintf(stderr, "could not load the picture: %s\n", ts::last_error().c_str());
        return 1;
    }
    // High dynamic range: the plasma times a horizontal ramp of 1 .. 1000.
    std::vector<float> packed(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        float* row = reinterpret_cast<float*>(floats->data()) + static_cast<std::ptrdiff_t>(y) * floats->pitch();
        for (int i = 0; i < 3 * width; ++i) {
            row[i] *= 1.0f + 999.0f * static_cast<float>(i / 3) / static_cast<float>(width);
            packed[static_cast<std::size_t>(y) * width * 3 + i] = row[i];
        }
    }
    const QImage qimage(rgb->data(), width, height, rgb->pitch(), QImage::Format_RGB888);
    if (!ts::store(at("source.exr"), floats)) {
        std::fprintf(stderr, "could not write the EXR: %s\n", ts::last_error().c_str());
        return 1;
    }
    const std::vector<char> hdr_bytes = [&] {
        ts::store(at("sample.hdr"), floats);
        return file_bytes(at("sample.hdr"));
    }();

    const auto ms = bench::interleaved_medians(
        {{"ts::store .hdr", [&] { return ts::store(at("ours.hdr"), floats); }},
         {"stbi_write_hdr", [&] { return stbi_write_hdr(at("stb.hdr").c_str(), width, height, 3, packed.data()) != 0; }},
         {"write_rgbe to a file (no fsync)", [&] {
              std::FILE* out = std::fopen(at("plain.hdr").c_str(), "wb");
              const bool written = out != nullptr && vesk::tessane::plugins::HDR::write_rgbe(out, floats);
              return out != nullptr && std::fclose(out) == 0 && written;
          }},
         {"write+fsync of the .hdr bytes", [&] { return write_and_sync(at("synced.hdr"), hdr_bytes); }},
         {"ts::store .png", [&] { return ts::store(at("ours.png"), rgb); }},
         {"QImage::save .png", [&] { return qimage.save(QString::fromStdString(at("qt.png"))); }},
         {"ts::load + ts::store .png", [&] {
              const ts::picture_ptr p = ts::load(at("source8.png"));
              return p && ts::store(at("resaved.png"), p);
          }},
         {"QImage load + save .png", [&] {
              const QImage image(QString::fromStdString(at("source8.png")));
              return !image.isNull() && image.save(QString::fromStdString(at("qt-resaved.png")));
          }},
         {"ts::store .jpg", [&] { return ts::store(at("ours.jpg"), rgb); }},
         {"QImage::save .jpg", [&] { return qimage.save(QString::fromStdString(at("qt.jpg"))); }},
         {"ts::load .exr", [&] { return static_cast<bool>(ts::load(at("source.exr"))); }},
         {"ts::store .exr", [&] { return ts::store(at("ours.exr"), floats); }},
         {"ts::load + ts::store .exr", [&] {
              const ts::picture_ptr p = ts::load(at("source.exr"));
              return p && ts::store(at("ours2.exr"), p);
          }},
         {"ts::load + ts::store .exr, 8 threads", [&] {
              ts::set_threads(8);
              const ts::picture_ptr p = ts::load(at("source.exr"));
              const bool stored = p && ts::store(at("ours3.exr"), p);
              ts::set_threads(1);
              return stored;
          }},
         {"oiiotool in.exr -o out.exr", [&] { return shell("oiiotool " + at("source.exr") + " -o " + at("oiio.exr")); }},
         {"oiiotool start-up (--help)", [&] { return shell("oiiotool --help"); }}},
        rounds);

    bench::report_ratio(ms, "ts::store .hdr", "stbi_write_hdr", 3.0, false, "faster than");
    bench::report_ratio(ms, "write_rgbe to a file (no fsync)", "stbi_write_hdr", 3.0, false, "faster than");
    bench::report_ratio(ms, "ts::store .png", "QImage::save .png", 1.05, true, "time of");
    bench::report_ratio(ms, "ts::store .jpg", "QImage::save .jpg", 1.05, true, "time of");
    bench::report_ratio(ms, "ts::load + ts::store .png", "QImage load + save .png", 1.0, true, "time of");
    std::printf("PNG load + save: our file %ju bytes, QImage's %ju\n",
                static_cast<std::uintmax_t>(boost::filesystem::file_size(at("resaved.png"))),
                static_cast<std::uintmax_t>(boost::filesystem::file_size(at("qt-resaved.png"))));
    if (ms.count("ts::load + ts::store .exr") && ms.count("oiiotool in.exr -o out.exr") &&
        ms.count("oiiotool start-up (--help)")) {
        const double ours = ms.at("ts::load + ts::store .exr");
        const double theirs = ms.at("oiiotool in.exr -o out.exr");
        const double work = theirs - ms.at("oiiotool start-up (--help)");
        std::printf("EXR load + store: oiiotool takes %.2fx our time (%.2fx without its start-up)\n", theirs / ours,
                    work / ours);
        if (ms.count("ts::load + ts::store .exr, 8 threads")) {
            const double threaded = ms.at("ts::load + ts::store .exr, 8 threads");
            std::printf("EXR load + store on 8 threads: oiiotool takes %.2fx our time (%.2fx without its start-up)\n",
                        theirs / threaded, work / threaded);
        }
    }
    boost::system::error_code ignored;
    boost::filesystem::remove_all(dir, ignored);
    return 0;
}
