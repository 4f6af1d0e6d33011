#pragma once
// Sound files for the tests: made by sox in a scratch directory of this test
// process, and read back by libsndfile itself as the reference.
#include <corvane/cv/corvane.hpp>

#include <sndfile.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace sound_files {

struct sound {
    SF_INFO info{};
    std::vector<short> samples;  // interleaved, as libsndfile reads them
};

// A directory of this process's own, emptied at start.
const std::string& scratch();
// scratch() + "/" + name.
std::string path(const std::string& name);
// Runs `sox ARGUMENTS` with file names taken relative to scratch(); true when
// sox succeeded.
bool sox(const std::string& arguments);
struct run_result {
    int status = -1;
    std::string errors;  // what it wrote on standard error
};
// Runs the built corvane tool with the arguments in scratch(), after the
// shell words in environment ("NAME=value ...").
run_result corvane(const std::string& arguments, const std::string& environment = "");

// The whole file through libsndfile; info.frames 0 and no samples when it
// cannot be opened.
sound read(const std::string& file);
// Writes bytes as a file.
void write_bytes(const std::string& file, const std::string& bytes);
// The first bytes of a file, as a new file.
void truncate_copy(const std::string& from, const std::string& to, long bytes);
long file_size(const std::string& file);
// The whole file's bytes; empty when it cannot be read.
std::string file_bytes(const std::string& file);
// Temporary files a store left in scratch(): hidden names ending ".part".
std::vector<std::string> leftover_files();
// Whether the process holds a new file open in scratch(): one without a name
// yet (O_TMPFILE) or a hidden ".part" one.
bool writes_new_file(pid_t process);

// A frame carrying a pcm16 block whose samples count up from first.
vesk::corvane::cv::frame_ptr audio_frame(int rate, int channels, int samples, short first = 0);
// Every frame of the input pushed into the store, in order; the store's
// answers all true.
bool push_all(vesk::corvane::cv::input_type& input, vesk::corvane::cv::store_type& store);
// The samples of the input's frame at the current position.
std::vector<short> block_samples(vesk::corvane::cv::input_type& input);

}  // namespace sound_files
