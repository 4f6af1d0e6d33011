#include "brevane/library_image.hpp"

#include "brevane/regular_file.hpp"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {
namespace brevane {
namespace {

// The ELF types of this machine's class (ElfW(Ehdr) is Elf64_Ehdr on x86-64).
using file_header = ElfW(Ehdr);
using program_header = ElfW(Phdr);
#if __SIZEOF_POINTER__ == 8
constexpr unsigned char native_class = ELFCLASS64;
#else
constexpr unsigned char native_class = ELFCLASS32;
#endif

// The machine this code runs on; 0 where it is not listed, and no check is made.
#if defined(__x86_64__)
constexpr unsigned native_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_machine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned native_machine = EM_386;
#elif defined(__arm__)
constexpr unsigned native_machine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned native_machine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned native_machine = EM_PPC64;
#elif defined(__s390x__)
constexpr unsigned native_machine = EM_S390;
#else
constexpr unsigned native_machine = 0;
#endif

// The loader reports a library for another machine as "No such file or
// directory", so the machine is named here.
std::string machine_name(unsigned machine) {
    switch (machine) {
        case EM_X86_64: return "x86-64";
        case EM_AARCH64: return "aarch64";
        case EM_386: return "i386";
        case EM_ARM: return "arm";
        case EM_RISCV: return "riscv";
        case EM_PPC64: return "ppc64";
        case EM_S390: return "s390x";
        default: return "ELF machine " + std::to_string(machine);
    }
}

bool read_at(int descriptor, void* out, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Whether [offset, offset + size) lies within a file of file_size bytes.
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}

std::string cut_short(const std::string& what, std::uint64_t file_size) {
    return "cut short: " + what + " past the end of its " + std::to_string(file_size) + " bytes";
}

// The check itself, on an open regular file of file_size bytes.
bool image_complete(int descriptor, std::uint64_t file_size, std::string& reason) {
    unsigned char ident[EI_NIDENT] = {};
    if (!read_at(descriptor, ident, sizeof ident, 0)) return true;  // too short to be ELF: the loader says so
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != native_class) return true;
    file_header header{};
    if (!within(0, sizeof header, file_size) || !read_at(descriptor, &header, sizeof header, 0)) {
        reason = cut_short("the ELF header ends", file_size);
        return false;
    }
    if (native_machine != 0 && header.e_machine != native_machine) {
        reason = "built for " + machine_name(header.e_machine) + ", this machine is " + machine_name(native_machine);
        return false;
    }
    if (header.e_phnum == 0) return true;
    if (header.e_phentsize != sizeof(program_header)) {
        reason = "program header entries of " + std::to_string(header.e_phentsize) + " bytes";
        return false;
    }
    const std::uint64_t table_bytes = std::uint64_t{header.e_phnum} * sizeof(program_header);
    if (!within(header.e_phoff, table_bytes, file_size)) {
        reason = cut_short("the program headers end", file_size);
        return false;
    }
    std::vector<program_header> table(header.e_phnum);
    if (!read_at(descriptor, table.data(), table_bytes, header.e_phoff)) {
        reason = "cannot read the program headers";
        return false;
    }
    for (const program_header& segment : table) {
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        if (!within(segment.p_offset, segment.p_filesz, file_size)) {
            reason = cut_short("a loadable segment ends", file_size);
            return false;
        }
    }
    return true;
}

}  // namespace

bool library_image_complete(const std::string& path, std::string& reason) {
    reason.clear();
    const int descriptor = open_regular_file(path, reason);
    // A file that cannot be opened at all is the loader's to report, in its own words.
    if (descriptor < 0) return reason != not_regular_file;
    struct stat status {};
    bool complete = false;
    if (::fstat(descriptor, &status) != 0)
        reason = std::strerror(errno);
    else
        complete = image_complete(descriptor, static_cast<std::uint64_t>(status.st_size), reason);
    ::close(descriptor);
    return complete;
}

}  // namespace brevane
}  // namespace vesk
