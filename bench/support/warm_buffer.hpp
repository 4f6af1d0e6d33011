#pragma once
// The limit a producer of bytes is measured against.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace bench {

// A buffer whose pages are faulted in once; fill() writes all of it, the
// least any producer of as many bytes can cost.
class warm_buffer {
public:
    explicit warm_buffer(std::size_t bytes) : bytes_(bytes), buffer_(new unsigned char[bytes]) {
        std::memset(buffer_.get(), 0, bytes_);
    }
    bool fill() {
        std::memset(buffer_.get(), ++value_, bytes_);
        benchmark::DoNotOptimize(buffer_.get());
        benchmark::ClobberMemory();
        return true;
    }

private:
    std::size_t bytes_;
    std::unique_ptr<unsigned char[]> buffer_;
    unsigned char value_ = 0;
};

}  // namespace bench
