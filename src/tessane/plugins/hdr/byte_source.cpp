#include "byte_source.hpp"

#include "tessane/threads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

byte_source::byte_source(const boost::filesystem::path& path)
    : path_(path), stream_(path, std::ios::in | std::ios::binary) {
    if (!stream_.is_open()) return;
    chunk_.reset(new unsigned char[chunk_bytes]);
    next_ = end_ = chunk_.get();
    // The size only lets a picture that cannot fit in the file be refused early.
    std::filebuf& file = *stream_.rdbuf();
    const auto end = file.pubseekoff(0, std::ios::end, std::ios::in);
    if (end != std::streampos(-1) && file.pubseekpos(0, std::ios::in) == std::streampos(0))
        file_bytes_ = static_cast<std::int64_t>(end);
}

std::int64_t byte_source::bytes_left() const {
    if (file_bytes_ < 0) return -1;
    return std::max<std::int64_t>(0, file_bytes_ - pulled_) + static_cast<std::int64_t>(buffered());
}

std::size_t byte_source::fill(std::size_t wanted) {
    std::size_t have = buffered();
    if (have >= wanted || at_end_ || !is_open()) return have;
    unsigned char* const start = chunk_.get();
    if (next_ != start && have != 0) std::memmove(start, next_, have);
    next_ = start;
    end_ = start + have;
    wanted = std::min(wanted, chunk_bytes);
    while (have < wanted && !at_end_) {
        // The stream, unlike its buffer, turns a read error (a directory, say)
        // into a short read instead of an exception.
        stream_.read(reinterpret_cast<char*>(end_), static_cast<std::streamsize>(chunk_bytes - have));
        const std::streamsize got = stream_.gcount();
        if (got <= 0) {
            at_end_ = true;
            break;
        }
        end_ += got;
        pulled_ += got;
        have += static_cast<std::size_t>(got);
    }
    return have;
}

bool byte_source::read(unsigned char* out, std::size_t count) {
    while (count != 0) {
        const std::size_t have = fill(std::min(count, chunk_bytes));
        if (have == 0) return false;
        const std::size_t take = std::min(have, count);
        std::memcpy(out, next_, take);
        next_ += take;
        out += take;
        count -= take;
    }
    return true;
}

namespace {

// Reads up to count bytes at offset, fewer only at the end of the file or on an error.
std::size_t read_at(int descriptor, unsigned char* out, std::size_t count, std::int64_t offset) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(descriptor, out + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

std::size_t byte_source::take_rest(unsigned char* out, std::size_t limit) {
    std::size_t taken = std::min(buffered(), limit);
    std::memcpy(out, next_, taken);
    next_ += taken;
    if (taken == limit || at_end_ || !is_open()) return taken;
    at_end_ = true;
    next_ = end_;
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return taken;
    // Slices large enough that a call costs nothing beside the copy.
    constexpr std::size_t slice_bytes = std::size_t{8} << 20;
    const std::size_t wanted = limit - taken;
    const int slices = static_cast<int>((wanted + slice_bytes - 1) / slice_bytes);
    std::vector<std::size_t> got(static_cast<std::size_t>(slices));
    const std::int64_t first = pulled_;
    ts::parallel_for(slices, [&](int i) {
        const std::size_t offset = static_cast<std::size_t>(i) * slice_bytes;
        const std::size_t count = std::min(slice_bytes, wanted - offset);
        got[static_cast<std::size_t>(i)] =
            read_at(descriptor, out + taken + offset, count, first + static_cast<std::int64_t>(offset));
    });
    ::close(descriptor);
    // The bytes up to the first short slice: the file ended there.
    std::size_t from_file = 0;
    for (std::size_t got_here : got) {
        from_file += got_here;
        if (got_here < slice_bytes) break;
    }
    pulled_ += static_cast<std::int64_t>(from_file);
    return taken + from_file;
}

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
