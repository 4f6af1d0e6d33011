#include "brevane/library_image.hpp"

#include "brevane/module_entry.hpp"
#include "brevane/regular_file.hpp"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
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

// The program headers of an ELF file of this machine's class, or nothing:
// with no reason when it is no such file (too short to be ELF, or another
// format: the loader cannot map it and refuses it in its own words), with the
// reason when it is one built for another machine or its headers are cut short.
std::optional<std::vector<program_header>> program_headers(int descriptor, std::uint64_t file_size,
                                                           std::string& reason) {
    unsigned char ident[EI_NIDENT] = {};
    if (!read_at(descriptor, ident, sizeof ident, 0)) return std::nullopt;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != native_class) return std::nullopt;
    file_header header{};
    if (!within(0, sizeof header, file_size) || !read_at(descriptor, &header, sizeof header, 0)) {
        reason = cut_short("the ELF header ends", file_size);
        return std::nullopt;
    }
    if (native_machine != 0 && header.e_machine != native_machine) {
        reason = "built for " + machine_name(header.e_machine) + ", this machine is " + machine_name(native_machine);
        return std::nullopt;
    }
    if (header.e_phnum == 0) return std::vector<program_header>();
    if (header.e_phentsize != sizeof(program_header)) {
        reason = "program header entries of " + std::to_string(header.e_phentsize) + " bytes";
        return std::nullopt;
    }
    const std::uint64_t table_bytes = std::uint64_t{header.e_phnum} * sizeof(program_header);
    if (!within(header.e_phoff, table_bytes, file_size)) {
        reason = cut_short("the program headers end", file_size);
        return std::nullopt;
    }
    std::vector<program_header> table(header.e_phnum);
    if (!read_at(descriptor, table.data(), table_bytes, header.e_phoff)) {
        reason = "cannot read the program headers";
        return std::nullopt;
    }
    return table;
}

// The check itself, on an open regular file of file_size bytes.
bool image_complete(int descriptor, std::uint64_t file_size, std::string& reason) {
    const auto table = program_headers(descriptor, file_size, reason);
    if (!table) return reason.empty();
    for (const program_header& segment : *table) {
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        if (!within(segment.p_offset, segment.p_filesz, file_size)) {
            reason = cut_short("a loadable segment ends", file_size);
            return false;
        }
    }
    return true;
}

// The symbol the loader would find for name, looked up as it looks symbols
// up: through the dynamic segment's hash table (GNU's or the System V one),
// in the file as it lies on disk. Every read is bounded by the file; a table
// that points outside it finds nothing.
class dynamic_symbols {
public:
    dynamic_symbols(int descriptor, std::uint64_t file_size, std::vector<program_header> segments)
        : descriptor_(descriptor), file_size_(file_size), segments_(std::move(segments)) {
        read_dynamic_table();
    }

    std::optional<ElfW(Sym)> find(const char* name) const {
        if (symbols_ == 0 || strings_ == 0 || symbol_size_ != sizeof(ElfW(Sym))) return std::nullopt;
        if (gnu_hash_ != 0) return find_gnu(name);
        if (sysv_hash_ != 0) return find_sysv(name);
        return std::nullopt;
    }

    // Reads size bytes at the address the loader would map them to.
    bool read_address(std::uint64_t address, void* out, std::size_t size) const {
        for (const program_header& segment : segments_) {
            if (segment.p_type != PT_LOAD || address < segment.p_vaddr) continue;
            const std::uint64_t into = address - segment.p_vaddr;
            if (into > segment.p_filesz || size > segment.p_filesz - into) continue;
            const std::uint64_t offset = segment.p_offset + into;
            return within(offset, size, file_size_) && read_at(descriptor_, out, size, offset);
        }
        return false;
    }

private:
    // No real library has more; a hostile one gets no endless walk.
    static constexpr std::uint64_t walk_limit = 1u << 22;

    void read_dynamic_table() {
        for (const program_header& segment : segments_) {
            if (segment.p_type != PT_DYNAMIC) continue;
            const std::uint64_t count = std::min<std::uint64_t>(segment.p_filesz / sizeof(ElfW(Dyn)), walk_limit);
            for (std::uint64_t i = 0; i < count; ++i) {
                ElfW(Dyn) entry{};
                if (!within(segment.p_offset + i * sizeof entry, sizeof entry, file_size_) ||
                    !read_at(descriptor_, &entry, sizeof entry, segment.p_offset + i * sizeof entry) ||
                    entry.d_tag == DT_NULL)
                    return;
                const std::uint64_t value = entry.d_un.d_val;
                switch (entry.d_tag) {
                    case DT_SYMTAB: symbols_ = value; break;
                    case DT_STRTAB: strings_ = value; break;
                    case DT_STRSZ: strings_size_ = value; break;
                    case DT_SYMENT: symbol_size_ = value; break;
                    case DT_HASH: sysv_hash_ = value; break;
                    case DT_GNU_HASH: gnu_hash_ = value; break;
                    default: break;
                }
            }
            return;
        }
    }

    template <typename Word>
    bool word_at(std::uint64_t address, Word& word) const { return read_address(address, &word, sizeof word); }

    // The symbol at index when it is named name.
    std::optional<ElfW(Sym)> named(std::uint64_t index, const char* name) const {
        ElfW(Sym) symbol{};
        if (index > walk_limit || !read_address(symbols_ + index * sizeof symbol, &symbol, sizeof symbol))
            return std::nullopt;
        const std::size_t length = std::strlen(name) + 1;
        if (symbol.st_name >= strings_size_ || length > strings_size_ - symbol.st_name) return std::nullopt;
        std::vector<char> text(length);
        if (!read_address(strings_ + symbol.st_name, text.data(), length)) return std::nullopt;
        if (std::memcmp(text.data(), name, length) != 0) return std::nullopt;
        return symbol;
    }

    std::optional<ElfW(Sym)> find_gnu(const char* name) const {
        std::uint32_t header[4] = {};  // buckets, first hashed symbol, bloom words, bloom shift
        if (!read_address(gnu_hash_, header, sizeof header) || header[0] == 0) return std::nullopt;
        std::uint32_t hash = 5381;
        for (const char* c = name; *c != '\0'; ++c) hash = hash * 33 + static_cast<unsigned char>(*c);
        const std::uint64_t buckets = gnu_hash_ + sizeof header + std::uint64_t{header[2]} * sizeof(ElfW(Addr));
        const std::uint64_t chains = buckets + std::uint64_t{header[0]} * 4;
        std::uint32_t index = 0;
        if (!word_at(buckets + std::uint64_t{hash % header[0]} * 4, index) || index < header[1]) return std::nullopt;
        for (std::uint64_t steps = 0; steps < walk_limit; ++steps, ++index) {
            std::uint32_t chain_hash = 0;
            if (!word_at(chains + (std::uint64_t{index} - header[1]) * 4, chain_hash)) return std::nullopt;
            if ((chain_hash | 1) == (hash | 1))
                if (auto symbol = named(index, name)) return symbol;
            if ((chain_hash & 1) != 0) return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<ElfW(Sym)> find_sysv(const char* name) const {
        std::uint32_t header[2] = {};  // buckets, chain entries
        if (!read_address(sysv_hash_, header, sizeof header) || header[0] == 0) return std::nullopt;
        std::uint32_t hash = 0;
        for (const char* c = name; *c != '\0'; ++c) {
            hash = (hash << 4) + static_cast<unsigned char>(*c);
            const std::uint32_t high = hash & 0xf0000000u;
            if (high != 0) hash ^= high >> 24;
            hash &= ~high;
        }
        const std::uint64_t buckets = sysv_hash_ + sizeof header;
        const std::uint64_t chains = buckets + std::uint64_t{header[0]} * 4;
        std::uint32_t index = 0;
        if (!word_at(buckets + std::uint64_t{hash % header[0]} * 4, index)) return std::nullopt;
        for (std::uint64_t steps = 0; index != STN_UNDEF && steps < header[1] && steps < walk_limit; ++steps) {
            if (auto symbol = named(index, name)) return symbol;
            if (!word_at(chains + std::uint64_t{index} * 4, index)) return std::nullopt;
        }
        return std::nullopt;
    }

    int descriptor_;
    std::uint64_t file_size_;
    std::vector<program_header> segments_;
    std::uint64_t symbols_ = 0, strings_ = 0, strings_size_ = 0, symbol_size_ = 0, sysv_hash_ = 0, gnu_hash_ = 0;
};

std::string exports_abi(int descriptor, std::uint64_t file_size, int version, std::string& reason) {
    auto segments = program_headers(descriptor, file_size, reason);
    if (!segments) return reason;
    const dynamic_symbols symbols(descriptor, file_size, std::move(*segments));
    const auto symbol = symbols.find(abi_symbol);
    int exported = 0;
    if (!symbol || symbol->st_shndx == SHN_UNDEF || (symbol->st_info & 0xf) != STT_OBJECT ||
        symbol->st_size < sizeof exported)
        return std::string("exports no ") + abi_symbol + " in its dynamic symbol table";
    if (!symbols.read_address(symbol->st_value, &exported, sizeof exported))
        return std::string(abi_symbol) + " lies outside the file's loadable contents";
    if (exported != version)
        return "exports framework ABI " + std::to_string(exported) + ", this framework is ABI " +
               std::to_string(version);
    return std::string();
}

// Runs check on path opened as a regular file; a file that cannot be opened
// at all is the loader's to report, in its own words.
template <typename Check>
bool check_file(const std::string& path, std::string& reason, Check check) {
    reason.clear();
    const int descriptor = open_regular_file(path, reason);
    if (descriptor < 0) return reason != not_regular_file;
    struct stat status {};
    bool passed = false;
    if (::fstat(descriptor, &status) != 0)
        reason = std::strerror(errno);
    else
        passed = check(descriptor, static_cast<std::uint64_t>(status.st_size));
    ::close(descriptor);
    return passed;
}

}  // namespace

bool library_image_complete(const std::string& path, std::string& reason) {
    return check_file(path, reason,
                      [&](int descriptor, std::uint64_t size) { return image_complete(descriptor, size, reason); });
}

bool library_exports_abi(const std::string& path, int version, std::string& reason) {
    return check_file(path, reason, [&](int descriptor, std::uint64_t size) {
        reason = exports_abi(descriptor, size, version, reason);
        return reason.empty();
    });
}

}  // namespace brevane
}  // namespace vesk
