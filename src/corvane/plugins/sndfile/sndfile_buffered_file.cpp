/*
 * Lets libsndfile read and write a file descriptor through its virtual I/O callbacks, with one
 * buffer in between. The buffer serves one direction at a time: while gathering_ is set it holds
 * filled_ bytes still to be written at start_, otherwise bytes already read from there. Transfers
 * use pread and pwrite at position_, so the descriptor's own offset plays no part. The first write
 * error stays in error_ and makes later writes and flushes fail.
 */
#include "sndfile_buffered_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vesk {
namespace corvane {
namespace cv {

std::shared_ptr<sndfile_buffered_file> sndfile_buffered_file::over(int descriptor, bool owned) {
    return std::shared_ptr<sndfile_buffered_file>(new sndfile_buffered_file(descriptor, owned));
}

sndfile_buffered_file::sndfile_buffered_file(int descriptor, bool owned)
    : descriptor_(descriptor), owned_(owned), buffer_(buffer_bytes) {}

sndfile_buffered_file::~sndfile_buffered_file() {
    // Has to come before the close, since gathered bytes still need the descriptor. Its result
    // cannot be reported from here.
    flush();
    if (owned_) ::close(descriptor_);
}

sndfile_handle sndfile_buffered_file::open(int mode, SF_INFO& info) {
    static SF_VIRTUAL_IO io = {&length, &seek, &read, &write, &tell};
    // libsndfile keeps only the raw this for its callbacks, so the closer is given a shared
    // pointer that keeps the object alive with the handle. shared_from_this needs an object
    // already owned by a shared_ptr, as over makes it.
    return sndfile_handle(sf_open_virtual(&io, mode, &info, this), sndfile_closer{shared_from_this()});
}

bool sndfile_buffered_file::flush() {
    // Bytes that could not be written stay in the buffer and are tried again by the next flush,
    // which still returns false because error_ remains set. For a buffer of read bytes, flush just
    // forgets them.
    if (gathering_ && filled_ != 0 && write_through(buffer_.data(), filled_, start_)) filled_ = 0;
    if (error_ != 0) return false;
    gathering_ = false;
    filled_ = 0;
    return true;
}

bool sndfile_buffered_file::write_through(const unsigned char* in, std::size_t count, sf_count_t at) {
    while (count != 0) {
        const ssize_t n = ::pwrite(descriptor_, in, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A pwrite that returns 0 sets no errno, so EIO stands in for it. A short write is no
            // error: the loop goes on with the rest at the advanced offset.
            if (error_ == 0) error_ = n < 0 ? errno : EIO;
            return false;
        }
        in += n;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// The file's size now, as libsndfile asks for it of a descriptor, or the end
// of the bytes gathered past it.
sf_count_t sndfile_buffered_file::length(void* self) {
    auto& file = *static_cast<sndfile_buffered_file*>(self);
    struct stat status {};
    const sf_count_t size = ::fstat(file.descriptor_, &status) == 0 ? status.st_size : 0;
    return std::max(size, file.length_);
}

sf_count_t sndfile_buffered_file::seek(sf_count_t offset, int whence, void* self) {
    auto& file = *static_cast<sndfile_buffered_file*>(self);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position_;
    else if (whence == SEEK_END) base = length(self);
    else if (whence != SEEK_SET) return -1;
    // The sum is tested before it is made, as signed overflow is undefined. In a 1000-byte file,
    // -44 from the end gives 956, while -1001 is refused.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    file.position_ = base + offset;
    // Bytes read before a seek are read again after it, as from a descriptor,
    // so a file that changed meanwhile is seen as it is now.
    if (!file.gathering_) file.filled_ = 0;
    return file.position_;
}

sf_count_t sndfile_buffered_file::tell(void* self) { return static_cast<sndfile_buffered_file*>(self)->position_; }

sf_count_t sndfile_buffered_file::read(void* destination, sf_count_t count, void* self) {
    return static_cast<sndfile_buffered_file*>(self)->read_bytes(static_cast<unsigned char*>(destination), count);
}

sf_count_t sndfile_buffered_file::write(const void* source, sf_count_t count, void* self) {
    return static_cast<sndfile_buffered_file*>(self)->write_bytes(static_cast<const unsigned char*>(source), count);
}

sf_count_t sndfile_buffered_file::read_bytes(unsigned char* out, sf_count_t count) {
    // Bytes gathered for writing are read back once they are in the file.
    if (gathering_ && !flush()) return 0;
    sf_count_t done = 0;
    while (done < count) {
        const bool inside = position_ >= start_ && position_ < start_ + static_cast<sf_count_t>(filled_);
        if (!inside) {
            const auto wanted = static_cast<std::size_t>(count - done);
            // A read that could use up the whole buffer gains nothing from being copied through
            // it.
            if (wanted >= buffer_.size()) {
                // Large reads go straight to the caller.
                const ssize_t n = ::pread(descriptor_, out + done, wanted, static_cast<off_t>(position_));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                position_ += n;
                done += n;
                continue;
            }
            const ssize_t n = ::pread(descriptor_, buffer_.data(), buffer_.size(), static_cast<off_t>(position_));
            if (n < 0 && errno == EINTR) continue;
            // Set even when nothing was read, so that the buffer's former range is no longer taken
            // for its contents.
            start_ = position_;
            filled_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0) break;
        }
        const auto offset = static_cast<std::size_t>(position_ - start_);
        const std::size_t take = std::min(filled_ - offset, static_cast<std::size_t>(count - done));
        std::memcpy(out + done, buffer_.data() + offset, take);
        position_ += static_cast<sf_count_t>(take);
        done += static_cast<sf_count_t>(take);
    }
    return done;
}

sf_count_t sndfile_buffered_file::write_bytes(const unsigned char* in, sf_count_t count) {
    if (count <= 0) return 0;
    if (error_ != 0) return 0;
    const auto size = static_cast<std::size_t>(count);
    // Only a write that starts where the gathered bytes end can join them. With 100 bytes gathered
    // from 0, a seek to 4 makes the next write flush those 100 first and start a new run at 4, so
    // the later bytes win.
    const bool follows = gathering_ && position_ == start_ + static_cast<sf_count_t>(filled_);
    if (!follows || filled_ + size > buffer_.size()) {
        if (!flush()) return 0;
        if (size >= buffer_.size()) {
            if (!write_through(in, size, position_)) return 0;
            position_ += count;
            // Raised before the bytes reach the file, so that length and a seek from the end
            // already count them.
            length_ = std::max(length_, position_);
            return count;
        }
        gathering_ = true;
        start_ = position_;
        filled_ = 0;
    }
    std::memcpy(buffer_.data() + filled_, in, size);
    filled_ += size;
    position_ += count;
    length_ = std::max(length_, position_);
    return count;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
