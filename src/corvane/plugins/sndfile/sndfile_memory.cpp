/*
 * Lets libsndfile read a sound file from bytes in memory. open passes it five callbacks with this
 * object as their user data; they share one position, which seek sets, read advances and tell
 * reports. Two handles open at once would therefore disturb each other.
 */
#include "sndfile_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

sndfile_handle sndfile_memory::open(SF_INFO& info) {
    static SF_VIRTUAL_IO io = {&length, &seek, &read, &write, &tell};
    position_ = 0;
    // libsndfile wants the format field zero when it opens a file for reading.
    info = SF_INFO{};
    return sndfile_handle(sf_open_virtual(&io, SFM_READ, &info, this));
}

sf_count_t sndfile_memory::length(void* self) { return static_cast<sf_count_t>(static_cast<sndfile_memory*>(self)->size_); }

sf_count_t sndfile_memory::seek(sf_count_t offset, int whence, void* self) {
    auto& file = *static_cast<sndfile_memory*>(self);
    const sf_count_t size = static_cast<sf_count_t>(file.size_);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position_;
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return -1;
    // Offsets come from the file itself: keep the sum from overflowing. Past
    // the end is allowed, as for a file; reads there give nothing.
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    // A refused seek leaves the position as it was. With 100 bytes, -8 from the end gives 92.
    if (base + offset < 0) return -1;
    file.position_ = base + offset;
    return file.position_;
}

sf_count_t sndfile_memory::read(void* destination, sf_count_t count, void* self) {
    auto& file = *static_cast<sndfile_memory*>(self);
    const sf_count_t size = static_cast<sf_count_t>(file.size_);
    if (count <= 0 || file.position_ >= size) return 0;
    // At position 90 of 100, a request for 64 bytes gets 10.
    const sf_count_t available = std::min(count, size - file.position_);
    std::memcpy(destination, file.bytes_ + file.position_, static_cast<std::size_t>(available));
    file.position_ += available;
    return available;
}

// The handle is opened for reading only; 0 reports that nothing was written.
sf_count_t sndfile_memory::write(const void*, sf_count_t, void*) { return 0; }

sf_count_t sndfile_memory::tell(void* self) { return static_cast<sndfile_memory*>(self)->position_; }

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
