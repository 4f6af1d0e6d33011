#pragma once
// The file a fuzz target writes each input to, for readers that take a path:
// in /dev/shm where it can be written (else /tmp), named by the process,
// removed at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// The path, made on the first call; later calls answer the same path.
inline const std::string& input_file(const std::string& name_ending) {
    static const std::string file = [&] {
        const std::string directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return directory + "/corvane-fuzz-" + std::to_string(getpid()) + name_ending;
    }();
    static const bool removed_at_exit = std::atexit([] { std::remove(file.c_str()); }) == 0;
    (void)removed_at_exit;
    return file;
}

// Writes the input to the file; a write that fails stops the run.
inline void write_input_file(const std::string& file, const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
}

}  // namespace fuzz_support
