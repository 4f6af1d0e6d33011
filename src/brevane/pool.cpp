#include "brevane/pool.hpp"

#include <algorithm>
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
    void* allocation;      // what malloc gave, the header 64-byte aligned within it
};

constexpr std::size_t header_bytes = sizeof(block_header);

// Aligned by hand inside a plain malloc: glibc's aligned_alloc bypasses its
// per-thread cache and splits chunks, which made small blocks (an audio frame
// of a high-rate sound file) several times dearer than malloc.
block_header* allocate_block(std::size_t capacity) {
    constexpr std::size_t alignment = alignof(block_header);
    if (capacity > SIZE_MAX - header_bytes - (alignment - 1)) return nullptr;
    void* memory = std::malloc(header_bytes + capacity + alignment - 1);
    if (memory == nullptr) return nullptr;
    const std::uintptr_t aligned =
        (reinterpret_cast<std::uintptr_t>(memory) + alignment - 1) & ~std::uintptr_t{alignment - 1};
    auto* header = reinterpret_cast<block_header*>(aligned);
    header->capacity = capacity;
    header->allocation = memory;
    return header;
}

void free_block(block_header* header) { std::free(header->allocation); }
// Only blocks this large are worth keeping: smaller ones are cheap for malloc.
constexpr std::size_t reuse_threshold = 64 * 1024;
// The automatic budget never falls below this.
constexpr std::int64_t budget_floor = std::int64_t{256} << 20;

std::atomic<std::int64_t> outstanding{0};
// The most ever handed out at once since the start or the last trim.
std::atomic<std::int64_t> peak{0};
// Bytes the pool may hold; negative for the automatic budget.
std::atomic<std::int64_t> chosen_budget{-1};

void note_outstanding(std::int64_t change) {
    const std::int64_t now = outstanding += change;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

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

    // Keeps the block, giving the oldest kept ones back to the system while
    // the budget would be passed; a block larger than the budget goes at once.
    void give(block_header* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t room = room_for_held();
        const auto capacity = static_cast<std::int64_t>(block->capacity);
        if (capacity > room) {
            free_block(block);
            return;
        }
        evict_down_to(room - capacity);
        blocks_.push_back(block);
        held_ += block->capacity;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        evict_down_to(0);
    }

    void enforce_budget() {
        std::lock_guard<std::mutex> lock(mutex_);
        evict_down_to(room_for_held());
    }

    std::int64_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::int64_t>(held_);
    }

    ~reuse_cache() { clear(); }

    // A fixed budget bounds the bytes held. The automatic one lets the bytes
    // held and handed out together reach the program's own high-water mark,
    // and always lets the pool hold the floor.
    static std::int64_t room_for_held() {
        const std::int64_t chosen = chosen_budget.load();
        if (chosen >= 0) return chosen;
        return std::max(budget_floor, peak.load() - outstanding.load());
    }

private:
    void evict_down_to(std::int64_t room) {
        std::size_t gone = 0;
        while (gone < blocks_.size() && static_cast<std::int64_t>(held_) > room) {
            held_ -= blocks_[gone]->capacity;
            free_block(blocks_[gone++]);
        }
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(gone));
    }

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
    const std::size_t capacity = (header_bytes + size + 63) / 64 * 64 - header_bytes;
    block_header* header = capacity >= reuse_threshold ? cache().take(size) : nullptr;
    if (header == nullptr) {
        header = allocate_block(capacity);
        if (header == nullptr) return nullptr;
        prefer_huge_pages(header, header_bytes + size);
    }
    header->size = size;
    note_outstanding(static_cast<std::int64_t>(size));
    return header;
}

void release_block(block_header* header) {
    outstanding -= static_cast<std::int64_t>(header->size);
    if (header->capacity >= reuse_threshold)
        cache().give(header);
    else
        free_block(header);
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
            note_outstanding(static_cast<std::int64_t>(wanted) - static_cast<std::int64_t>(old->size));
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

void pool::trim() {
    cache().clear();
    peak = outstanding.load();
}

void pool::set_reuse_budget(std::int64_t bytes) {
    chosen_budget = bytes < 0 ? -1 : bytes;
    cache().enforce_budget();
}

std::int64_t pool::reuse_budget() { return reuse_cache::room_for_held(); }

std::int64_t pool::held_bytes() { return cache().held(); }

}  // namespace brevane
}  // namespace vesk
