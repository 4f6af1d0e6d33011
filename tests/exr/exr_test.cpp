// OpenEXR through ts::load and ts::store, held against oiiotool: what we write
// it reads exactly (float) or as the nearest halves; what it writes, scanline
// and tiled, zip and piz, with alpha and an offset data window, we read exactly.
#include "picture_samples.hpp"

#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <half.h>

#include <cmath>
#include <map>
#include <sstream>

namespace ts = vesk::tessane::ts;
using namespace picture_samples;

namespace {

// Floats oiiotool prints exactly with nine decimals: multiples of 1/64, some
// negative, some past 1, with runs.
ts::picture_ptr sample_floats(int width, int height) {
    ts::picture_ptr p = ts::make_picture<ts::r32g32b32f>(width, height);
    for (int y = 0; y < height; ++y) {
        float* row = reinterpret_cast<float*>(p->data()) + static_cast<std::ptrdiff_t>(y) * p->pitch();
        // The numerators run from -40 to 259, so the values lie between -0.625 and 4.046875. The
        // first row starts with -40/64 and then (37 - 40)/64, which is -0.046875.
        for (int i = 0; i < 3 * width; ++i) row[i] = static_cast<float>((i * 37 + y * 101) % 300 - 40) / 64.0f;
    }
    return p;
}

// Copies three floats a pixel row by row and leaves out whatever lies between the end of a row and
// the next, so pictures of different pitch can be compared. The pitch is counted in floats here,
// as it is added to a float pointer.
std::vector<float> floats_of(const ts::picture& p) {
    std::vector<float> out;
    for (int y = 0; y < p.height(); ++y) {
        const float* row = reinterpret_cast<const float*>(p.data()) + static_cast<std::ptrdiff_t>(y) * p.pitch();
        out.insert(out.end(), row, row + 3 * p.width());
    }
    return out;
}

// Takes its own copy and sends each value through half and back, which gives the float a reader
// should see after storage as halves.
std::vector<float> as_halves(std::vector<float> values) {
    for (float& v : values) v = static_cast<float>(half(v));
    return values;
}

// What oiiotool --info -v and --dumpdata say of each file: the text of its
// section, and its R, G, B values in order. One run for all the files.
struct oiiotool_view {
    std::string info;
    std::vector<float> values;
};

// Names every file twice in one command, once for the info and once for the dump, and sorts the
// output by the file whose heading came last. Text ahead of the first heading lands under an empty
// key. The paths go into the command unquoted, so they must hold no spaces.
std::map<std::string, oiiotool_view> oiiotool_views(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) list += " " + path;
    std::map<std::string, oiiotool_view> views;
    std::string current;
    std::istringstream lines(run("oiiotool --info -v" + list + " --dumpdata" + list));
    for (std::string line; std::getline(lines, line);) {
        // The space after the path belongs to the match, so a path that is only the beginning of a
        // longer name does not claim that file's heading.
        for (const std::string& path : paths)
            if (line.compare(0, path.size() + 1, path + " ") == 0) current = path;
        // A pixel line has the form "Pixel (...): r g b"; the values start three characters after
        // the closing bracket. Anything else is kept as info text.
        const auto colon = line.find("): ");
        if (line.find("Pixel (") == std::string::npos || colon == std::string::npos) {
            views[current].info += line + "\n";
            continue;
        }
        std::istringstream numbers(line.substr(colon + 3));
        // Takes three numbers from each pixel line and ignores further channels. A number that is
        // missing counts as 0, so the list stays in step with the pixels.
        for (int c = 0; c < 3; ++c) {
            float v = 0;
            numbers >> v;
            views[current].values.push_back(v);
        }
    }
    return views;
}

class exr : public scratch {};

TEST_F(exr, WhatWeWriteOiiotoolAndOurReaderReadExactlyOrAsHalves) {
    const ts::picture_ptr picture = sample_floats(37, 19);
    const std::vector<float> source = floats_of(*picture);
    // The query to store with, then the type and compression the file must show. The first row
    // pins the defaults, float and zip.
    struct variant {
        const char* query;
        const char* type;
        const char* compression;
    };
    const variant variants[] = {
        {"", "float", "zip"},          {"?compression=none", "float", "none"}, {"?compression=piz", "float", "piz"},
        {"?type=float&compression=zip", "float", "zip"}, {"?type=half", "half", "zip"},
        {"?type=half&compression=piz", "half", "piz"},
    };
    std::vector<std::string> paths;
    for (const variant& v : variants) {
        // The count of paths so far numbers the files, out0.exr, out1.exr and so on. The query is
        // added only for the store, so the bare path serves oiiotool and the load below.
        paths.push_back(in_dir("out" + std::to_string(paths.size()) + ".exr"));
        ASSERT_TRUE(ts::store(paths.back() + v.query, picture)) << v.query << ": " << ts::last_error();
    }
    const auto views = oiiotool_views(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const variant& v = variants[i];
        const std::vector<float> expected = std::string(v.type) == "half" ? as_halves(source) : source;
        const oiiotool_view& view = views.at(paths[i]);
        EXPECT_NE(view.info.find(std::string(v.type) + " openexr"), std::string::npos) << v.query << view.info;
        EXPECT_NE(view.info.find(std::string("compression: \"") + v.compression + "\""), std::string::npos)
            << v.query << view.info;
        // Exact comparison of printed decimals works because a multiple of 1/64 needs at most six
        // decimals.
        EXPECT_EQ(view.values, expected) << v.query;
        const ts::picture_ptr loaded = ts::load(paths[i]);
        ASSERT_TRUE(loaded) << ts::last_error();
        EXPECT_EQ(loaded->format->pixel_format, L"r32g32b32f");
        EXPECT_EQ(floats_of(*loaded), expected) << v.query;
    }
}

TEST_F(exr, OiiotoolFilesScanlineAndTiledZipAndPizReadExactly) {
    // 45 x 23 is no multiple of the tile sizes below, so tiles at the edges are only partly
    // filled: with 16 x 16 tiles, 13 columns and 7 rows remain.
    const ts::picture_ptr picture = sample_floats(45, 23);
    const std::vector<float> source = floats_of(*picture);
    ASSERT_TRUE(ts::store(in_dir("source.exr?compression=none"), picture)) << ts::last_error();
    struct variant {
        const char* name;
        const char* options;  // for this output and, in one oiiotool run, the ones after it
        bool halves;
    };
    // The order of the rows matters, as options stay in force for later outputs. scan-rgba.exr has
    // to undo the tiling and the half type of the row before it, and origin.exr has to drop the
    // alpha channel again.
    const variant variants[] = {
        {"scan-zip.exr", "-d float --compression zip", false},
        {"scan-piz.exr", "--compression piz", false},
        {"tiled-zip.exr", "--tile 16 16 --compression zip", false},
        {"tiled-piz.exr", "--tile 16 8 --compression piz", false},
        {"tiled-half.exr", "-d half --tile 32 32 --compression zip", true},
        {"scan-rgba.exr", "--scanline -d float --ch R,G,B,A=0.5", false},
        {"origin.exr", "--ch R,G,B --origin +5+3", false},
    };
    std::string command = "oiiotool " + in_dir("source.exr");
    for (const variant& v : variants) command += std::string(" ") + v.options + " -o " + in_dir(v.name);
    ASSERT_EQ(run(command), "");
    // Makes sure the offset really is in the file; without it the origin.exr row would say nothing
    // about offset data windows.
    ASSERT_NE(run("oiiotool --info -v " + in_dir("origin.exr")).find("origin +5+3"), std::string::npos);
    for (const variant& v : variants) {
        const ts::picture_ptr loaded = ts::load(in_dir(v.name));
        ASSERT_TRUE(loaded) << v.name << ": " << ts::last_error();
        // The picture is as wide as the data window: an origin of +5 must not make it 50.
        EXPECT_EQ(loaded->width(), 45) << v.name;
        EXPECT_EQ(floats_of(*loaded), v.halves ? as_halves(source) : source) << v.name;
    }
}

TEST_F(exr, OnOpenExrThreadsTheSameFloats) {
    // PIZ packs 32 scanlines to a block, so 130 rows give five blocks to share among the four
    // threads.
    const ts::picture_ptr picture = sample_floats(301, 130);
    ts::set_threads(4);
    const bool stored = ts::store(in_dir("threads.exr?compression=piz"), picture);
    const ts::picture_ptr loaded = ts::load(in_dir("threads.exr"));
    // The thread count outlives this test, so it goes back to 1 before the asserts, which would
    // leave the function on failure.
    ts::set_threads(1);
    ASSERT_TRUE(stored && loaded) << ts::last_error();
    EXPECT_EQ(floats_of(*loaded), floats_of(*picture));
}

TEST_F(exr, LuminanceFilesGiveGrey) {
    ASSERT_TRUE(ts::store(in_dir("source.exr"), sample_floats(8, 4)));
    ASSERT_EQ(run("oiiotool " + in_dir("source.exr") + " --ch Y=R -d float -o " + in_dir("y.exr")), "");
    const ts::picture_ptr loaded = ts::load(in_dir("y.exr"));
    ASSERT_TRUE(loaded) << ts::last_error();
    const std::vector<float> source = floats_of(*sample_floats(8, 4)), grey = floats_of(*loaded);
    // i / 3 * 3 is the index of the red value of the same pixel, for example 3 for i = 5. All
    // three channels of the grey picture must equal it, since Y was made from R.
    for (std::size_t i = 0; i < grey.size(); ++i) EXPECT_EQ(grey[i], source[i / 3 * 3]) << i;
}

TEST_F(exr, RefusalsSayWhy) {
    ASSERT_TRUE(ts::store(in_dir("source.exr"), sample_floats(8, 4)));
    ASSERT_EQ(run("oiiotool " + in_dir("source.exr") + " --ch Z=R -o " + in_dir("z.exr")), "");
    const std::string whole = contents(dir() / "source.exr");
    write_file(dir() / "cut.exr", bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    write_file(dir() / "noise.exr", bytes{0x76, 0x2f, 0x31, 0x01, 0x02, 0, 0, 0, 'x', 'y'});
    // oiiotool names itself in a string attribute; one that claims 2 GB must
    // be refused before anything is allocated for it.
    const std::string named = contents(dir() / "z.exr");
    // The length is given because the text holds NULs: 9 bytes for the name and 7 for the type,
    // each with its terminator. The attribute's four-byte size follows directly.
    const std::string key("Software\0string\0", 16);
    std::string huge = named;
    const std::size_t size_at = huge.find(key) + key.size();
    ASSERT_LT(size_at, huge.size());
    // Read as little-endian, these bytes are 0x760000AC, or 1979711660, which still fits a signed
    // 32-bit integer. Replacing four bytes by four keeps everything after them in place.
    huge.replace(size_at, 4, std::string("\xac\x00\x00\x76", 4));
    write_file(dir() / "huge-string.exr", bytes(huge.begin(), huge.end()));
    // Where the reason is only "OpenEXR: ", the test requires that the library's message is passed
    // on but leaves its wording open.
    const std::pair<const char*, const char*> reads[] = {
        {"z.exr", "no R, G, B or Y channel (the file has Z)"},
        {"cut.exr", "OpenEXR: "},
        {"noise.exr", "OpenEXR: "},
        {"huge-string.exr", "OpenEXR: Attribute 'Software', type 'string': Invalid size"},
        {"missing.exr", "OpenEXR: "},
    };
    for (const auto& [name, reason] : reads) {
        EXPECT_FALSE(ts::load(in_dir(name))) << name;
        EXPECT_NE(ts::last_error().find(std::string("module exr refused '") + in_dir(name) + "': " + reason),
                  std::string::npos)
            << ts::last_error();
    }
    // 8 x 4 pixels of three 4-byte floats take 384 bytes, so this limit is one byte short. The
    // limit holds for later loads too, hence the reset after the check.
    ts::set_max_picture_bytes(8 * 4 * 12 - 1);
    EXPECT_FALSE(ts::load(in_dir("source.exr")));
    EXPECT_NE(ts::last_error().find("more than the limit of 383"), std::string::npos) << ts::last_error();
    ts::set_max_picture_bytes(INT32_MAX);
    // OpenEXR reads a tiled file a row of tiles at a time, into a buffer as
    // high as the tiles the file declares, however small the picture.
    ASSERT_EQ(run("oiiotool " + in_dir("source.exr") + " --tile 8 8 -o " + in_dir("tiled.exr")), "");
    std::string tall = contents(dir() / "tiled.exr");
    // The name and type with their terminators take 6 and 9 bytes, and the size field, 9, takes
    // four more: 19 in all. The value behind it is the tile width, the tile height and a mode
    // byte, so the height starts four bytes further on.
    const std::string tiles("tiles\0tiledesc\0\x09\0\0\0", 19);
    const std::size_t tiles_at = tall.find(tiles) + tiles.size();
    ASSERT_LT(tiles_at + 8, tall.size());
    tall.replace(tiles_at + 4, 4, std::string("\0\0\x01\0", 4));  // 65536 rows a tile
    write_file(dir() / "tall-tiles.exr", bytes(tall.begin(), tall.end()));
    // The unaltered file has to load, so that the refusal below can only come from the changed
    // tile height.
    ASSERT_TRUE(ts::load(in_dir("tiled.exr")));
    // The picture needs just 384 bytes and fits easily. One row of tiles, 8 x 65536 pixels at 12
    // bytes each, would take 6 MiB and does not.
    ts::set_max_picture_bytes(1 << 20);
    EXPECT_FALSE(ts::load(in_dir("tall-tiles.exr")));
    EXPECT_NE(ts::last_error().find("tiles 65536 high: "), std::string::npos) << ts::last_error();
    ts::set_max_picture_bytes(INT32_MAX);

    const std::pair<std::string, const char*> writes[] = {
        {"a.exr?type=double", "type=double is none of half or float"},
        {"b.exr?compression=rle", "compression=rle is none of zip, piz or none"},
        {"b.exr?quality=3", "unknown parameter 'quality'; it takes type, compression"},
        {"b.exr?type=half&type=half", "parameter 'type' is given twice"},
        {"missing/c.exr", "No such file or directory"},
    };
    // The listing before the refused stores is compared with the one after them, so a partial or
    // temporary file left by any of them fails the test.
    const std::vector<std::string> before = names_in(dir());
    for (const auto& [name, reason] : writes) {
        EXPECT_FALSE(ts::store(in_dir(name), sample_floats(4, 4))) << name;
        EXPECT_NE(ts::last_error().find(reason), std::string::npos) << ts::last_error();
    }
    // A full disk, through a name that links to /dev/full: seeking there works, writing does not.
    boost::filesystem::create_symlink("/dev/full", dir() / "full.exr");
    EXPECT_FALSE(ts::store(in_dir("full.exr"), sample_floats(64, 64)));
    EXPECT_NE(ts::last_error().find("No space left on device"), std::string::npos) << ts::last_error();
    std::vector<std::string> after = names_in(dir());
    // This link was made by the test itself, so it is taken out before the listings are compared.
    after.erase(std::find(after.begin(), after.end(), "full.exr"));
    EXPECT_EQ(after, before);
}

}  // namespace
