/*
 * Stores what the manifests of one module directory read as in a single binary file, and looks
 * them up from a read-only mapping of it. Opening checks the file's status, header, checksum and
 * identity, then indexes the entries as views into the mapping; a record is decoded only when find
 * asks for it. The writer collects borrowed names and readings, sorts them, and renames a finished
 * file into place. Reader and writer share the identity, stamp and file name helpers, so a change
 * of layout must be made on both sides along with cache_format.
 */
#include "brevane/manifest_cache.hpp"

#include "brevane/byte_record.hpp"
#include "brevane/manifest_record.hpp"
#include "brevane/module_entry.hpp"
#include "brevane/module_trust.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vesk {
namespace brevane {
namespace {

// Eight characters without a closing NUL, so sizeof gives the 8 bytes that header_size counts.
constexpr char cache_magic[8] = {'B', 'V', 'M', 'C', 'A', 'C', 'H', 'E'};
// Raise it whenever the byte layout changes: index refuses a file with any other number.
constexpr std::uint32_t cache_format = 1;
// magic, format, abi, checksum: the checksum covers every byte after it.
constexpr std::size_t header_size = 8 + 4 + 4 + 8;
// 256 MiB, kept on both sides: write makes no larger file and open maps none.
constexpr std::size_t cache_size_limit = std::size_t(256) << 20;

long long nanoseconds(const struct timespec& time) { return time.tv_sec * 1000000000LL + time.tv_nsec; }

// This library's own file: a cache made by another build (which may parse
// manifests otherwise) is not used.
const manifest_stamp& library_stamp() {
    // Worked out once, on first use. The address of this very function lets dladdr name the loaded
    // file that contains it.
    static const manifest_stamp stamp = [] {
        manifest_stamp own;
        Dl_info info{};
        struct stat status {};
        if (dladdr(reinterpret_cast<void*>(&library_stamp), &info) != 0 && info.dli_fname != nullptr &&
            ::stat(info.dli_fname, &status) == 0)
            own = manifest_stamp::of(status);
        return own;
    }();
    return stamp;
}

// Five 64-bit fields, 40 bytes, in the order get_stamp reads them. Signed values go through an
// unsigned cast and come back unchanged.
void put_stamp(byte_record_writer& out, const manifest_stamp& stamp) {
    out.u64(stamp.device);
    out.u64(stamp.inode);
    out.u64(static_cast<std::uint64_t>(stamp.size));
    out.u64(static_cast<std::uint64_t>(stamp.modified_ns));
    out.u64(static_cast<std::uint64_t>(stamp.changed_ns));
}

bool get_stamp(byte_record_reader& in, manifest_stamp& stamp) {
    // Read into locals first, so a record that ends early leaves stamp untouched.
    std::uint64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;
    if (!in.u64(device) || !in.u64(inode) || !in.u64(size) || !in.u64(modified) || !in.u64(changed)) return false;
    stamp.device = device;
    stamp.inode = inode;
    stamp.size = static_cast<long long>(size);
    stamp.modified_ns = static_cast<long long>(modified);
    stamp.changed_ns = static_cast<long long>(changed);
    return true;
}

// What follows the checksum: whose cache this is. A cache of another
// directory that happens to have the same file name is not this one's.
std::string cache_identity(const std::string& directory, const struct stat& directory_status) {
    // Writer and reader both build these bytes, and the reader compares them whole, so no field of
    // the identity is ever decoded.
    std::string out;
    byte_record_writer record(out);
    put_stamp(record, library_stamp());
    record.u64(directory_status.st_dev);
    record.u64(directory_status.st_ino);
    record.text(directory);
    return out;
}

std::string cache_file_name(const std::string& directory) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t hash = XXH3_64bits(directory.data(), directory.size());
    std::string name(16, '0');
    // Fills the name from its end, four bits a turn: a hash of 0x2f puts 'f' at 15, '2' at 14 and
    // zeros before them.
    for (int i = 15; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = digits[hash & 15];
    return name + ".modules";
}

// Asks the open descriptor, not the path, so the answer is about the directory that is then used.
bool trusted_cache_directory(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The cache directory opened, or -1. Made (mode 0700) where missing when asked.
int open_cache_directory(bool create) {
    const std::string directory = manifest_cache_directory();
    if (directory.empty()) return -1;
    if (create) {
        // Makes at most two levels, such as ~/.cache and the brevane directory in it. The results
        // are not looked at because both usually exist already; the open below tells whether there
        // is a directory.
        const std::string parent = directory.substr(0, directory.rfind('/'));
        ::mkdir(parent.c_str(), 0700);
        ::mkdir(directory.c_str(), 0700);
    }
    // O_NOFOLLOW refuses a symbolic link as the last component only; links earlier in the path are
    // followed.
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return -1;
    if (!trusted_cache_directory(descriptor)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of 0 counts as failure, or the loop might never end.
bool write_all(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

manifest_stamp manifest_stamp::of(const struct stat& status) {
    manifest_stamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified_ns = nanoseconds(status.st_mtim);
    stamp.changed_ns = nanoseconds(status.st_ctim);
    return stamp;
}

bool manifest_stamp::settled() const {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The later of the two times counts. A file changed at 10.0 s is not settled at 10.6 s but is
    // at 11.2 s; a time in the future gives a negative difference and is not settled either.
    return nanoseconds(now) - std::max(modified_ns, changed_ns) > 1000000000LL;
}

// Only works out the path; open_cache_directory makes and checks the directory. A relative
// XDG_CACHE_HOME is passed over in favour of HOME, so the cache never depends on the working
// directory.
std::string manifest_cache_directory() {
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home != nullptr && cache_home[0] == '/') return std::string(cache_home) + "/brevane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/brevane";
    return std::string();
}

// The default member initialisers have already run, so the assignment finds a null map_ and unmaps
// nothing.
manifest_cache::manifest_cache(manifest_cache&& other) noexcept { *this = std::move(other); }

manifest_cache& manifest_cache::operator=(manifest_cache&& other) noexcept {
    if (this != &other) {
        unmap();
        map_ = other.map_;
        mapped_ = other.mapped_;
        // The entries point into the mapping, not into the other object, so they stay valid when
        // the mapping changes owner.
        entries_ = std::move(other.entries_);
        next_ = 0;
        // Without this both destructors would unmap the same memory.
        other.map_ = nullptr;
        other.mapped_ = 0;
        other.entries_.clear();
    }
    return *this;
}

manifest_cache::~manifest_cache() { unmap(); }

void manifest_cache::unmap() {
    if (map_ != nullptr) ::munmap(map_, mapped_);
    map_ = nullptr;
    mapped_ = 0;
    // Names and bodies are views into the mapping and must not outlive it.
    entries_.clear();
}

manifest_cache manifest_cache::open(const std::string& directory, const struct stat& directory_status) {
    manifest_cache cache;
    const int cache_directory = open_cache_directory(false);
    if (cache_directory < 0) return cache;
    const std::string name = cache_file_name(directory);
    // Opened relative to the directory just checked, even if its path has since come to mean
    // another. O_NONBLOCK keeps a FIFO of this name from holding up the open; the S_ISREG test
    // then refuses it.
    const int descriptor = ::openat(cache_directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(cache_directory);
    if (descriptor < 0) return cache;
    struct stat status {};
    std::string untrusted;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        trusted_module_file(name, status, untrusted) && status.st_size >= static_cast<off_t>(header_size) &&
        static_cast<unsigned long long>(status.st_size) <= cache_size_limit) {
        const auto length = static_cast<std::size_t>(status.st_size);
        // MAP_POPULATE reads the pages in at once, as the checksum goes over all of them anyway.
        // The mapping outlives the descriptor closed below.
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
        if (map != MAP_FAILED) {
            // Set before index, which reads through map_, and so that unmap also drops entries a
            // failed index left half filled.
            cache.map_ = map;
            cache.mapped_ = length;
            if (!cache.index(directory, directory_status)) cache.unmap();
        }
    }
    ::close(descriptor);
    return cache;
}

bool manifest_cache::index(const std::string& directory, const struct stat& directory_status) {
    const char* bytes = static_cast<const char*>(map_);
    byte_record_reader in(bytes, mapped_);
    const char* magic = nullptr;
    std::uint32_t format = 0, abi = 0;
    std::uint64_t checksum = 0;
    // Each read moves the reader on, so the order of these tests is the layout. After the checksum
    // field the reader stands at byte 24, and everything left is hashed before any of it is
    // interpreted.
    if (!in.bytes(sizeof cache_magic, magic) || std::memcmp(magic, cache_magic, sizeof cache_magic) != 0 ||
        !in.u32(format) || format != cache_format || !in.u32(abi) || abi != static_cast<std::uint32_t>(abi_version) ||
        !in.u64(checksum) || XXH3_64bits(in.position(), in.left()) != checksum)
        return false;
    const std::string identity = cache_identity(directory, directory_status);
    const char* stored = nullptr;
    if (!in.bytes(identity.size(), stored) || std::memcmp(stored, identity.data(), identity.size()) != 0)
        return false;
    std::uint32_t count = 0;
    // An entry takes more than 48 bytes: a count the file cannot hold is damage.
    if (!in.u32(count) || count > in.left() / 48) return false;
    // The bound above keeps this allocation in proportion to the file: with 4800 bytes left, at
    // most 100 entries.
    entries_.resize(count);
    for (entry& e : entries_) {
        std::uint32_t name_size = 0, parsed = 0, body_size = 0;
        const char* name = nullptr;
        if (!in.u32(name_size) || !in.bytes(name_size, name) || !get_stamp(in, e.stamp) || !in.u32(parsed) ||
            parsed > 1 || !in.u32(body_size) || !in.bytes(body_size, e.body))
            return false;
        e.name = std::string_view(name, name_size);
        e.parsed = parsed == 1;
        e.body_size = body_size;
    }
    // Bytes after the last entry mean that the count and the content disagree.
    if (in.left() != 0) return false;
    // Names in strict order, as written: a lookup halves the list.
    for (std::size_t i = 1; i < entries_.size(); ++i)
        if (!(entries_[i - 1].name < entries_[i].name)) return false;
    return true;
}

const manifest_cache::entry* manifest_cache::at(std::string_view name, const manifest_stamp& stamp) const {
    // Tries the entry after the last one found before searching. Asked for a, b, c in order, each
    // is met at once; asked for c first, the binary search finds it. next_ changes even in this
    // const method, so threads sharing one cache need a lock.
    auto found = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(next_, entries_.size()));
    if (found == entries_.end() || found->name != name)
        found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                 [](const entry& e, std::string_view wanted) { return e.name < wanted; });
    if (found == entries_.end() || found->name != name) return nullptr;
    // Moved on even when the stamp differs, so one changed manifest does not throw the scan off
    // its order.
    next_ = static_cast<std::size_t>(found - entries_.begin()) + 1;
    return found->stamp == stamp ? &*found : nullptr;
}

bool manifest_cache::find(std::string_view name, const manifest_stamp& stamp, const std::string& path,
                          manifest_reading& out) const {
    const entry* found = at(name, stamp);
    if (found == nullptr) return false;
    // Filled locally and handed over at the end: out stays as it was when a record cannot be
    // decoded, and the caller sees the manifest as not cached.
    manifest_reading reading;
    if (found->parsed) {
        auto description = std::make_shared<manifest>();
        if (!read_manifest_record(found->body, found->body_size, path, *description)) return false;
        reading.description = std::move(description);
    } else {
        // Copied out of the mapping, so the text remains valid after the cache is gone.
        reading.error.assign(found->body, found->body_size);
    }
    out = std::move(reading);
    return true;
}

void manifest_cache_writer::add(std::string_view name, const manifest_stamp& stamp, const manifest_reading& reading) {
    // Keeps a view of the name and a pointer to the reading, so both must stay alive and in place
    // until write returns.
    if (!reading.unreadable) entries_.push_back({name, stamp, &reading});
}

bool manifest_cache_writer::write(const std::string& directory, const struct stat& directory_status) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const entry& e) { return !e.stamp.settled(); }),
                   entries_.end());
    // index refuses names that are not in strictly rising order, and unique below removes only
    // neighbours.
    std::sort(entries_.begin(), entries_.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const entry& a, const entry& b) { return a.name == b.name; }),
                   entries_.end());
    std::string content = cache_identity(directory, directory_status);
    byte_record_writer record(content);
    // Counted after the removals, since index expects exactly this many entries and nothing behind
    // them.
    record.u32(static_cast<std::uint32_t>(entries_.size()));
    std::string body;
    for (const entry& e : entries_) {
        record.text(e.name);
        put_stamp(record, e.stamp);
        // Tells the reader how to take the body: 1 for a manifest record, 0 for the error text.
        record.u32(e.reading->description ? 1 : 0);
        body.clear();
        if (e.reading->description)
            append_manifest_record(*e.reading->description, body);
        else
            body = e.reading->error;
        record.text(body);
    }
    if (content.size() + header_size > cache_size_limit) return false;
    std::string file(cache_magic, sizeof cache_magic);
    byte_record_writer header(file);
    header.u32(cache_format);
    header.u32(static_cast<std::uint32_t>(abi_version));
    // Covers identity, count and entries, the same bytes index hashes from the end of the header.
    header.u64(XXH3_64bits(content.data(), content.size()));
    file += content;

    const int cache_directory = open_cache_directory(true);
    if (cache_directory < 0) return false;
    static std::atomic<unsigned> written{0};
    const std::string name = cache_file_name(directory);
    // The process id and the counter keep simultaneous writers apart, and O_EXCL refuses a name
    // already there. Being in the same directory, the file can be renamed without crossing file
    // systems.
    const std::string temporary =
        "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(written++) + ".part";
    const int descriptor =
        ::openat(cache_directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool done = descriptor >= 0;
    if (done) {
        // The umask may have taken bits from the mode given to openat, so it is set again.
        done = ::fchmod(descriptor, 0600) == 0 && write_all(descriptor, file);
        // close stands first so that it runs even after a failed write; it can also report a write
        // error that came late.
        done = ::close(descriptor) == 0 && done;
        // The rename swaps the whole file at once. A process that has the old one mapped keeps
        // reading the old content.
        done = done && ::renameat(cache_directory, temporary.c_str(), cache_directory, name.c_str()) == 0;
        if (!done) ::unlinkat(cache_directory, temporary.c_str(), 0);
    }
    ::close(cache_directory);
    return done;
}

}  // namespace brevane
}  // namespace vesk
