#pragma once
// A file descriptor handed to libsndfile as virtual I/O through a buffer of
// its own. libsndfile reads and writes a file unbuffered, one system call per
// call: at a thousand frames a second that is a read or a write of a few
// hundred bytes for every frame. Here reads are served from a 256 KiB window
// of the file and writes gather there, so a frame costs no system call of its
// own; the file is read and written with pread and pwrite at the place
// libsndfile keeps. A seek drops the bytes read ahead, so that a read after it
// sees the file as it is then.
#include "sndfile_handle.hpp"

#include <memory>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_buffered_file : public std::enable_shared_from_this<sndfile_buffered_file> {
public:
    static constexpr std::size_t buffer_bytes = 256 * 1024;

    // A regular file open for reading, writing or both; closed here when owned.
    static std::shared_ptr<sndfile_buffered_file> over(int descriptor, bool owned);
    sndfile_buffered_file(const sndfile_buffered_file&) = delete;
    sndfile_buffered_file& operator=(const sndfile_buffered_file&) = delete;
    // Writes what is gathered (a failure there is lost: call flush first).
    ~sndfile_buffered_file();

    // libsndfile's handle on the file, keeping this object alive as long as
    // it is open; empty when libsndfile refuses the file.
    sndfile_handle open(int mode, SF_INFO& info);

    // Writes what is gathered. False when a write failed, now or before;
    // error() then tells the system's errno.
    bool flush();
    int error() const { return error_; }

private:
    sndfile_buffered_file(int descriptor, bool owned);

    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* destination, sf_count_t count, void* self);
    static sf_count_t write(const void* source, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    sf_count_t read_bytes(unsigned char* out, sf_count_t count);
    sf_count_t write_bytes(const unsigned char* in, sf_count_t count);
    bool write_through(const unsigned char* in, std::size_t count, sf_count_t at);

    int descriptor_;
    bool owned_;
    std::vector<unsigned char> buffer_;
    // The buffer holds the file's bytes [start_, start_ + filled_) when read,
    // or bytes to write there when gathering.
    sf_count_t start_ = 0;
    std::size_t filled_ = 0;
    bool gathering_ = false;
    sf_count_t position_ = 0;
    sf_count_t length_ = 0;  // the end of the bytes written or gathered
    int error_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
