#include "byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace vesk {
namespace tessane {
namespace plugins {
namespace HDR {

byte_source::byte_source(const boost::filesystem::path& path)
    : stream_(path, std::ios::in | std::ios::binary) {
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

}  // namespace HDR
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
