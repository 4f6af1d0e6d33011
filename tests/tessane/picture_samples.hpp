#pragma once
// Small pictures of every pixel format with varied pixels, their bytes as a
// peer reads them, scratch directories, and peer programs run from tests.
#include "brevane/string.hpp"
#include "scratch_directory.hpp"
#include "tessane/tessane.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace picture_samples {

namespace ts = vesk::tessane::ts;
using bytes = std::vector<unsigned char>;

inline const std::vector<std::wstring>& all_formats() {
    static const std::vector<std::wstring> formats = {L"r8g8b8", L"b8g8r8a8", L"l8", L"r32g32b32f"};
    return formats;
}

// A picture whose pixels differ from their neighbours and across rows, with
// row padding filled with a marker; floats include values past 0..1.
inline ts::picture_ptr make(const std::wstring& format, int width, int height, std::uint32_t seed = 1) {
    ts::picture_ptr p;
    if (format == L"r8g8b8") p = ts::make_picture<ts::r8g8b8>(width, height);
    if (format == L"b8g8r8a8") p = ts::make_picture<ts::b8g8r8a8>(width, height);
    if (format == L"l8") p = ts::make_picture<ts::l8>(width, height);
    if (format == L"r32g32b32f") p = ts::make_picture<ts::r32g32b32f>(width, height);
    if (!p || p->size() == 0) return p;
    std::memset(p->data(), 0xEE, static_cast<std::size_t>(p->size()));
    std::uint32_t state = seed * 2654435761u + static_cast<std::uint32_t>(width * 131 + height);
    const int elements = width * p->format->channels;
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < elements; ++i) {
            state = state * 1664525u + 1013904223u;
            if (format == L"r32g32b32f") {
                float* row = reinterpret_cast<float*>(p->data()) + static_cast<std::ptrdiff_t>(y) * p->pitch();
                row[i] = static_cast<float>(static_cast<int>(state >> 22) - 128) / 640.0f;  // -0.2 .. 1.4
            } else {
                p->data()[static_cast<std::ptrdiff_t>(y) * p->pitch() + i] = static_cast<unsigned char>(state >> 24);
            }
        }
    }
    return p;
}

// The first plane's rows without padding, in the named 8-bit format.
inline bytes pixels_as(const ts::picture_ptr& picture, const std::wstring& format) {
    const ts::picture_ptr converted = ts::convert(picture, format, 0);
    bytes out;
    if (!converted) return out;
    const int row_bytes = converted->width() * converted->format->channels;
    for (int y = 0; y < converted->height(); ++y) {
        const unsigned char* row = converted->data() + static_cast<std::ptrdiff_t>(y) * converted->pitch();
        out.insert(out.end(), row, row + row_bytes);
    }
    return out;
}

inline std::string contents(const boost::filesystem::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const boost::filesystem::path& path, const bytes& data) {
    std::ofstream out(path.string(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Standard output and error of a shell command, together.
inline std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
        ::pclose(pipe);
    }
    return out;
}

// The files of a directory, by name.
inline std::vector<std::string> names_in(const boost::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch directory per test, removed afterwards.
class scratch : public ::testing::Test {
protected:
    const boost::filesystem::path& dir() const { return scratch_.path(); }
    std::string in_dir(const std::string& name) const { return scratch_.at(name); }

private:
    test_support::scratch_directory scratch_;
};

}  // namespace picture_samples
