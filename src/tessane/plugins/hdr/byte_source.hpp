#pragma once
// A file read as raw bytes in large chunks. Decoders look at the buffered bytes
// in place and say how many they used, so no byte is read twice or copied
// through a small stream read.
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

// The fuzz build makes chunks tiny, so that every input crosses many refills.
#ifndef HDR_SOURCE_CHUNK_BYTES
#define HDR_SOURCE_CHUNK_BYTES (64 * 1024)
#endif

class byte_source {
public:
    static constexpr std::size_t chunk_bytes = HDR_SOURCE_CHUNK_BYTES;

    explicit byte_source(const boost::filesystem::path& path);

    bool is_open() const { return stream_.is_open(); }
    const boost::filesystem::path& path() const { return path_; }

    // Bytes between the read position and the end of the file, or -1 when the
    // file's size cannot be told (a pipe, say).
    std::int64_t bytes_left() const;

    // Buffers at least wanted bytes (at most chunk_bytes) unless the file ends
    // first; answers the bytes buffered.
    std::size_t fill(std::size_t wanted);

    const unsigned char* position() const { return next_; }
    std::size_t buffered() const { return static_cast<std::size_t>(end_ - next_); }
    // Moves past count buffered bytes.
    void skip(std::size_t count) { next_ += count; }

    // Copies the next count bytes to out; false when the file ends first.
    bool read(unsigned char* out, std::size_t count);

    // Copies the rest of the file to out, at most limit bytes, and answers how
    // many it copied; the source is at its end afterwards. The bytes past the
    // buffer are read in slices on the image library's threads.
    std::size_t take_rest(unsigned char* out, std::size_t limit);

private:
    boost::filesystem::path path_;
    boost::filesystem::ifstream stream_;
    std::unique_ptr<unsigned char[]> chunk_;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    std::int64_t file_bytes_ = -1;
    std::int64_t pulled_ = 0;  // bytes taken from the stream so far
    bool at_end_ = false;
};

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
