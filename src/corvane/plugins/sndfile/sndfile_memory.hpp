#pragma once
// Sound-file bytes held in memory, opened through libsndfile's virtual I/O.
#include "sndfile_handle.hpp"

#include <cstddef>

namespace vesk {
namespace corvane {
namespace cv {

class sndfile_memory {
public:
    // The bytes are not copied: they must outlive this object.
    sndfile_memory(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    sndfile_memory(const sndfile_memory&) = delete;
    sndfile_memory& operator=(const sndfile_memory&) = delete;

    // A handle reading these bytes, or empty when libsndfile refuses them.
    // The handle must be closed before this object goes.
    sndfile_handle open(SF_INFO& info);

private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* destination, sf_count_t count, void* self);
    static sf_count_t write(const void* source, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    const unsigned char* bytes_;
    std::size_t size_;
    sf_count_t position_ = 0;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
