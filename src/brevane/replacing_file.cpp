#include "brevane/replacing_file.hpp"

#include "brevane/refusal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace vesk {
namespace brevane {
namespace {

constexpr int symlink_hops = 40;  // as the kernel counts them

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

// fs.protected_symlinks: a symlink in a sticky world-writable directory is
// followed only by its owner, or when the directory's owner owns it too.
bool may_follow(const std::string& link, const struct stat& link_status) {
    struct stat directory {};
    if (::stat(directory_of(link).c_str(), &directory) != 0) return true;
    const bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return !shared || link_status.st_uid == ::geteuid() || link_status.st_uid == directory.st_uid;
}

// The file a symlink chain ends at, even when that file does not exist yet;
// false with the reason for a link the kernel would not follow, or a loop.
bool follow(const std::string& target, std::string& final) {
    std::string current = target;
    for (int hops = 0; hops <= symlink_hops; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            final = current;
            return true;
        }
        if (hops == symlink_hops) break;
        if (!may_follow(current, status))
            return refuse("'" + target + "' is a symlink another user owns in the sticky world-writable directory '" +
                          directory_of(current) + "'; it is not followed");
        std::vector<char> link(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)) + PATH_MAX);
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length <= 0) return fail("cannot create", target, length < 0 ? errno : ENOENT);
        const std::string next(link.data(), static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : directory_of(current) + "/" + next;
    }
    return fail("cannot create", target, ELOOP);
}

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(seed ^ (counter.fetch_add(1) * 2654435761u));
}

// ".NAME.PID-N.part", with NAME cut short where the whole would pass NAME_MAX.
std::string hidden_name(const std::string& name) {
    const std::string suffix = "." + unique_suffix() + ".part";
    const std::size_t room = NAME_MAX - 1 - suffix.size();
    return "." + name.substr(0, std::min(name.size(), room)) + suffix;
}

// Gives a file opened with O_TMPFILE a name; errno tells why not.
bool link_descriptor(int descriptor, int directory, const std::string& name) {
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; /proc's link serves everyone else.
    if (::linkat(descriptor, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

replacing_file::~replacing_file() { discard(); }

bool replacing_file::open(const std::string& target) {
    discard();
    target_ = target;
    in_place_ = unnamed_ = replaces_existing_ = prepared_ = committed_ = false;
    if (target.empty()) return refuse("cannot create '': No such file or directory");
    if (inherited_descriptor(target) >= 0) return open_in_place(target);
    if (!follow(target, final_)) return false;
    struct stat status {};
    const bool exists = ::stat(final_.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) return open_in_place(target);
    if (exists && status.st_nlink > 1)
        return refuse("'" + target + "' has " + std::to_string(status.st_nlink) +
                      " hard links; a new file in its place would part it from the others, so it is not replaced");
    replaces_existing_ = exists;
    target_mode_ = exists ? static_cast<unsigned>(status.st_mode & 07777) : 0;
    target_owner_ = static_cast<unsigned>(status.st_uid);
    target_group_ = static_cast<unsigned>(status.st_gid);
    directory_ = directory_of(final_);
    final_name_ = name_of(final_);
    directory_descriptor_ = ::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_descriptor_ < 0) return fail("cannot create", target, errno);
    return open_beside();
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

bool replacing_file::open_beside() {
    // Without /proc an unnamed file could not be linked in by a writer without
    // CAP_DAC_READ_SEARCH, nor opened again by name.
    if (::access("/proc/self/fd", X_OK) == 0) {
        // 0666 lets the umask decide a new file's mode; a replaced file's is restored at commit.
        descriptor_ = ::openat(directory_descriptor_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) {
            unnamed_ = true;
            path_ = "/proc/self/fd/" + std::to_string(descriptor_);
            return true;
        }
    }
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden_name_ = hidden_name(final_name_);
        descriptor_ = ::openat(directory_descriptor_, hidden_name_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
        if (descriptor_ >= 0) {
            path_ = directory_ + "/" + hidden_name_;
            return true;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    hidden_name_.clear();
    if (replaces_existing_)
        return refuse("cannot write '" + target_ + "': cannot create a file in its directory '" + directory_ +
                      "': " + std::strerror(error));
    return fail("cannot create", target_, error);
}

bool replacing_file::failed(int error) {
    discard();
    return fail("cannot write", target_, error);
}

bool replacing_file::close_descriptor() {
    if (descriptor_ < 0) return true;
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    return closed == 0 || errno == EINTR || failed(errno);
}

bool replacing_file::name_hidden() {
    if (!unnamed_ || !hidden_name_.empty()) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hidden_name(final_name_);
        if (link_descriptor(descriptor_, directory_descriptor_, name)) {
            hidden_name_ = name;
            path_ = directory_ + "/" + name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    return failed(errno);
}

bool replacing_file::prepare() {
    if (prepared_) return true;
    if (descriptor_ < 0) return refuse("cannot write '" + target_ + "': not open");
    if (!in_place_ && replaces_existing_) {
        struct stat now {};
        if (::fstat(descriptor_, &now) != 0) return failed(errno);
        if (now.st_uid != target_owner_ || now.st_gid != target_group_) {
            // Only a privileged writer may give a file away; a member of the group may keep that.
            if (::fchown(descriptor_, target_owner_, target_group_) != 0) (void)::fchown(descriptor_, -1, target_group_);
            if (::fstat(descriptor_, &now) != 0) return failed(errno);
        }
        unsigned mode = target_mode_;
        if (now.st_uid != target_owner_) mode &= ~static_cast<unsigned>(S_ISUID | S_ISGID);
        if (now.st_gid != target_group_) mode &= ~static_cast<unsigned>(S_ISGID);
        if (::fchmod(descriptor_, mode) != 0) return failed(errno);
        // After a crash the old bytes must still be there, not an empty new
        // file. A new name has nothing to lose, and syncing each file of a
        // sequence costs more than writing it.
        if (::fsync(descriptor_) != 0) return failed(errno);
        if (!name_hidden()) return false;
    }
    prepared_ = true;
    return true;
}

bool replacing_file::set_aside() {
    return prepare() && (in_place_ || (name_hidden() && close_descriptor()));
}

bool replacing_file::put_in_place() {
    if (!prepared_ && !prepare()) return false;
    if (!in_place_ && hidden_name_.empty()) {
        // A new file without a name takes the target's at once, unless a file took it meanwhile.
        if (!link_descriptor(descriptor_, directory_descriptor_, final_name_)) {
            if (errno != EEXIST) return failed(errno);
            if (!name_hidden()) return false;
        }
    }
    if (!close_descriptor()) return false;
    if (!in_place_ && !hidden_name_.empty() &&
        ::renameat(directory_descriptor_, hidden_name_.c_str(), directory_descriptor_, final_name_.c_str()) != 0)
        return failed(errno);
    committed_ = true;
    discard();
    return true;
}

bool replacing_file::commit() { return prepare() && put_in_place(); }

void replacing_file::discard() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!in_place_ && !committed_ && !hidden_name_.empty() && directory_descriptor_ >= 0)
        ::unlinkat(directory_descriptor_, hidden_name_.c_str(), 0);
    if (directory_descriptor_ >= 0) ::close(directory_descriptor_);
    directory_descriptor_ = -1;
    hidden_name_.clear();
    path_.clear();
}

}  // namespace brevane
}  // namespace vesk
