#include "brevane/replacing_file.hpp"

#include "brevane/refusal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vesk {
namespace brevane {
namespace {

bool fail(const std::string& what, const std::string& target, int error) {
    return refuse(what + " '" + target + "': " + std::strerror(error));
}

// "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1": the descriptor the process
// already has, or -1. Opening them again would start a new file offset.
int inherited_descriptor(const std::string& target) {
    if (target == "/dev/stdin") return 0;
    if (target == "/dev/stdout") return 1;
    if (target == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (target.compare(0, length, prefix) != 0 || target.size() == length) continue;
        char* end = nullptr;
        const long number = std::strtol(target.c_str() + length, &end, 10);
        if (*end == '\0' && number >= 0 && number <= INT_MAX) return static_cast<int>(number);
    }
    return -1;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symlink chain ends at, even when that file does not exist yet.
std::string followed(const std::string& target) {
    std::string current = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), link, sizeof link - 1);
        if (length <= 0) return current;
        const std::string next(link, static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : directory_of(current) + "/" + next;
    }
    return current;
}

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(seed ^ (counter.fetch_add(1) * 2654435761u));
}

}  // namespace

replacing_file::~replacing_file() { discard(); }

bool replacing_file::open(const std::string& target) {
    discard();
    committed_ = false;
    target_ = target;
    if (target.empty()) return refuse("cannot create '': No such file or directory");
    final_ = followed(target);
    struct stat status {};
    const bool exists = ::stat(final_.c_str(), &status) == 0;
    if (inherited_descriptor(target) >= 0 || (exists && !S_ISREG(status.st_mode))) return open_in_place(target);
    replaces_existing_ = exists;
    target_mode_ = exists ? static_cast<unsigned>(status.st_mode & 07777) : 0;
    return open_beside(target);
}

bool replacing_file::open_in_place(const std::string& target) {
    in_place_ = true;
    path_ = target;
    const int inherited = inherited_descriptor(target);
    descriptor_ = inherited >= 0 ? ::fcntl(inherited, F_DUPFD_CLOEXEC, 3)
                                 : ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor_ < 0) return fail("cannot open", target, errno);
    return true;
}

bool replacing_file::open_beside(const std::string& target) {
    in_place_ = false;
    const std::string stem = directory_of(final_) + "/." + name_of(final_) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = stem + unique_suffix() + ".part";
        // 0666 lets the umask decide a new file's mode; a replaced file's is restored at commit.
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (descriptor_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    path_.clear();
    return fail("cannot create", target, error);
}

bool replacing_file::commit() {
    if (descriptor_ < 0) return refuse("cannot write '" + target_ + "': not open");
    if (in_place_) {
        const int closed = ::close(descriptor_);
        descriptor_ = -1;
        committed_ = true;
        return closed == 0 || errno == EINTR || fail("cannot write", target_, errno);
    }
    int error = 0;
    // Only a file that replaces another must reach the disk before the rename:
    // after a crash the old bytes must still be there, not an empty new file.
    // A new name has nothing to lose, and syncing each file of a sequence costs
    // more than writing it.
    if (replaces_existing_ && ::fsync(descriptor_) != 0) error = errno;
    if (error == 0 && replaces_existing_ && ::fchmod(descriptor_, target_mode_) != 0) error = errno;
    if (::close(descriptor_) != 0 && error == 0 && errno != EINTR) error = errno;
    descriptor_ = -1;
    if (error == 0 && ::rename(path_.c_str(), final_.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(path_.c_str());
        return fail("cannot write", target_, error);
    }
    committed_ = true;
    return true;
}

void replacing_file::discard() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!in_place_ && !committed_ && !path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace brevane
}  // namespace vesk
