#pragma once
// Writes an output so that nothing is lost: a regular file is written under a
// new name beside the target and put in its place only when complete, so a
// failed or abandoned write leaves the target as it was and no temporary file.
//
// A target that is not a regular file (a FIFO, a device, /dev/stdout) is
// written in place: there is nothing to replace. A symlink is followed; the
// file it names is the one replaced. The replacement takes the permission bits
// of the file it replaces (a new name gets 0666 less the umask); its owner is
// the writing process's.
//
// Failures record their reason with set_refusal(), naming the target and the
// system's text ("cannot create '/x/y.wav': No such file or directory").
// One object per output; not shared between threads.
#include <string>

namespace vesk {
namespace brevane {

class replacing_file {
public:
    replacing_file() = default;
    ~replacing_file();
    replacing_file(const replacing_file&) = delete;
    replacing_file& operator=(const replacing_file&) = delete;

    // Prepares to write the target; false with the reason recorded.
    bool open(const std::string& target);
    // Where to write now: the temporary file, or the target itself in place.
    const std::string& path() const { return path_; }
    // An O_WRONLY descriptor on path(), -1 when not open. It stays owned here:
    // a writer may use it or open path() itself, but must not close it.
    int descriptor() const { return descriptor_; }
    bool in_place() const { return in_place_; }
    const std::string& target() const { return target_; }

    // Renames the file over the target, first flushing it to the disk when it
    // replaces an existing file. False with the reason recorded (a full disk
    // shows here when the file system reports it late); the target is then
    // untouched.
    bool commit();
    // Closes, and removes the temporary file unless committed. Idempotent.
    void discard();

private:
    bool open_in_place(const std::string& target);
    bool open_beside(const std::string& target);

    std::string target_;     // as given
    std::string final_;      // the file to replace, symlinks followed
    std::string path_;
    int descriptor_ = -1;
    bool in_place_ = false;
    bool replaces_existing_ = false;
    unsigned target_mode_ = 0;
    bool committed_ = false;
};

}  // namespace brevane
}  // namespace vesk
