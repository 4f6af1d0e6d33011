#include "brevane/pool.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vesk {
namespace brevane {
namespace {

// Every block carries a header in front of the caller's bytes, so that free
// knows the size without a lookup. 64 bytes keeps the caller's bytes aligned
// for any vector width.
struct alignas(64) block_header {
    std::size_t capacity;  // bytes usable after the header
    std::size_t size;      // bytes the caller asked for
};

constexpr std::size_t header_bytes = sizeof(block_header);
// Only blocks this large are worth keeping: smaller ones are cheap for malloc.
constexpr std::size_t reuse_threshold = 64 * 1024;
constexpr std::size_t reuse_budget = 256u * 1024 * 1024;

std::atomic<std::int64_t> outstanding{0};

class reuse_cache {
public:
    // A kept block whose capacity covers size without wasting more than a quarter.
    block_header* take(std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = blocks_.size(); i-- > 0;) {
            block_header* block = blocks_[i];
            if (block->capacity >= size && block->capacity - size <= block->capacity / 4) {
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                held_ -= block->capacity;
                return block;
            }
        }
        return nullptr;
    }

    void give(block_header* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!blocks_.empty() && held_ + block->capacity > reuse_budget) {
            held_ -= blocks_.front()->capacity;
            std::free(blocks_.front());
            blocks_.erase(blocks_.begin());
        }
        if (block->capacity > reuse_budget) {
            std::free(block);
            return;
        }
        blocks_.push_back(block);
        held_ += block->capacity;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (block_header* block : blocks_) std::free(block);
        blocks_.clear();
        held_ = 0;
    }

    ~reuse_cache() { clear(); }

private:
    std::mutex mutex_;
    std::vector<block_header*> blocks_;
    std::size_t held_ = 0;
};

reuse_cache& cache() {
    // Never destroyed: blocks may be given back from other libraries' static
    // destructors after this one would have run.
    static reuse_cache* instance = new reuse_cache;
    return *instance;
}

block_header* header_of(unsigned char* block) {
    return reinterpret_cast<block_header*>(block - header_bytes);
}

unsigned char* bytes_of(block_header* header) {
    return reinterpret_cast<unsigned char*>(header) + header_bytes;
}

// Large blocks are written once from start to end by a picture's maker;
// backing them with 2 MiB pages turns some 25 000 page faults of a fresh
// 100 MB picture into 50. Only a hint: a kernel without transparent huge pages
// refuses it.
void prefer_huge_pages(void* memory, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = 2u << 20;
    // Below this a huge page or two would not pay for the call.
    constexpr std::size_t worthwhile_bytes = 4 * huge_page;
    if (bytes < worthwhile_bytes) return;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

block_header* new_block(std::size_t size) {
    block_header* header = nullptr;
    if (size >= reuse_threshold) header = cache().take(size);
    if (header == nullptr) {
        void* memory = std::aligned_alloc(alignof(block_header),
                                          (header_bytes + size + 63) / 64 * 64);
        if (memory == nullptr) return nullptr;
        prefer_huge_pages(memory, header_bytes + size);
        header = static_cast<block_header*>(memory);
        header->capacity = (header_bytes + size + 63) / 64 * 64 - header_bytes;
    }
    header->size = size;
    outstanding += static_cast<std::int64_t>(size);
    return header;
}

void release_block(block_header* header) {
    outstanding -= static_cast<std::int64_t>(header->size);
    if (header->capacity >= reuse_threshold)
        cache().give(header);
    else
        std::free(header);
}

}  // namespace

unsigned char* pool::realloc(unsigned char* block, int size) {
    if (size <= 0) {
        free(block);
        return nullptr;
    }
    const auto wanted = static_cast<std::size_t>(size);
    if (block != nullptr) {
        block_header* old = header_of(block);
        if (old->capacity >= wanted) {
            outstanding += static_cast<std::int64_t>(wanted) - static_cast<std::int64_t>(old->size);
            old->size = wanted;
            return block;
        }
    }
    block_header* fresh = new_block(wanted);
    if (fresh == nullptr) return nullptr;
    if (block != nullptr) {
        std::memcpy(bytes_of(fresh), block, header_of(block)->size);
        release_block(header_of(block));
    }
    return bytes_of(fresh);
}

void pool::free(unsigned char* block) {
    if (block != nullptr) release_block(header_of(block));
}

std::int64_t pool::outstanding_bytes() { return outstanding.load(); }

void pool::trim() { cache().clear(); }

}  // namespace brevane
}  // namespace vesk
