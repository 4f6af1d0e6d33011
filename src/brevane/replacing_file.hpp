#pragma once
// Writes an output so that nothing is lost: a regular file is written as a
// new file in the target's directory and put in its place only when
// complete, so a failed or abandoned write leaves the target as it was.
//
// The new file has no name while it is written where the file system can
// make one so (O_TMPFILE: ext4, XFS, Btrfs, tmpfs, F2FS), so a process killed
// even by SIGKILL leaves nothing behind; commit() links it in. Elsewhere (NFS,
// FAT, CIFS, overlayfs before Linux 6.6, or without /proc for the link) it is
// a hidden ".NAME.PID-N.part" beside the target, shortened so that the name
// stays within NAME_MAX, removed on every failure this process sees.
//
// A target that is not a regular file (a FIFO, a device, /dev/stdout) is
// written in place: there is nothing to replace. A symlink is followed as
// the kernel's fs.protected_symlinks would let the writer follow it (never
// one in a sticky world-writable directory owned by another user than the
// writer and the directory's owner, whatever the sysctl says); the file it
// names is the one replaced; a symlink loop is refused. A file with several
// hard links is refused: a new file in its place would part it from its
// other names. A target in a directory the writer cannot create files in is
// refused naming the directory.
//
// The replacement takes the permission bits of the file it replaces (a new
// name gets 0666 less the umask) and its owner and group where the writer
// may set them; setuid and setgid are dropped when the owner (setgid: the
// group) cannot be kept, as cp does.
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
    // A name that opens the file being written: "/proc/self/fd/N" for a file
    // without a name yet, the hidden temporary, or the target in place.
    const std::string& path() const { return path_; }
    // An O_WRONLY descriptor on the file, -1 when not open. It stays owned
    // here: a writer may use it or open path() itself, but must not close it.
    int descriptor() const { return descriptor_; }
    bool in_place() const { return in_place_; }
    const std::string& target() const { return target_; }

    // Puts the file in the target's place: prepare() then put_in_place().
    // False with the reason recorded (a full disk shows here when the file
    // system reports it late); the target is then untouched.
    bool commit();
    // The steps of commit, for several files put in place together: first
    // every file is flushed to the disk when it replaces an existing one,
    // takes the old file's owner and mode, and gets the name it is renamed
    // from (false: the target is untouched, the file is gone); then the
    // renames, which fail only when the file system does.
    bool prepare();
    bool put_in_place();
    // prepare(), then gives the file a hidden name and closes its descriptor,
    // for a writer holding many files at once.
    bool set_aside();
    // Closes, and removes the new file unless committed. Idempotent.
    void discard();

private:
    bool open_in_place(const std::string& target);
    bool open_beside();
    bool name_hidden();
    bool close_descriptor();
    bool failed(int error);

    std::string target_;     // as given
    std::string final_;      // the file to replace, symlinks followed
    std::string final_name_;  // its name within its directory
    std::string directory_;  // the directory it lies in
    int directory_descriptor_ = -1;
    std::string path_;
    std::string hidden_name_;  // the temporary's name, or "" while it has none
    int descriptor_ = -1;
    bool in_place_ = false;
    bool unnamed_ = false;  // O_TMPFILE
    bool replaces_existing_ = false;
    unsigned target_mode_ = 0;
    unsigned target_owner_ = 0;
    unsigned target_group_ = 0;
    bool prepared_ = false;
    bool committed_ = false;
};

}  // namespace brevane
}  // namespace vesk
