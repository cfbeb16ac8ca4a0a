// Small blocks for the decoder library's list nodes and iterators.
//
// The library allocates through its own ckd_calloc / ckd_realloc / ckd_free (exported, and
// called by name from both its libraries), so functions of those names in the program take
// their place for the whole process; the library's own are reached with dlsym(RTLD_NEXT), and
// that is why the pool is one object for the process. A request is served from the pool only
// when it is for 32 bytes or less and comes from one of the library's functions that make the
// grammar search's per-frame blocks: glist_add_ptr (a list node), fsg_model_arcs and
// hash_table_iter (an arc iterator and the hash iterator inside it). The caller is known by the
// return address, against each function's extent in the library's symbol table. Those blocks
// are freed only through ckd_free (the library's lists and iterators free them so), which
// tells a pool block by its address: the pool is one reserved stretch of address space,
// committed page by page as blocks are first handed out. Every other block, and every block
// when the library's symbols cannot be found, goes to the library as before.
//
// Free blocks are kept on a list per thread (a block freed by another thread joins that
// thread's list); a thread that ends gives its list to a shared one that any thread short of
// blocks takes over. Blocks never go back to the system: the pool holds as many as the most
// the search had alive at once.

#include "platform/pocketsphinx/SmallBlockPool.h"

#include "platform/pocketsphinx/LooseCount.h"

#include <dlfcn.h>
#include <link.h>
#include <sphinxbase/ckd_alloc.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr std::size_t kBlock = 32;
constexpr std::size_t kRegion = std::size_t{1} << 30;  // address space reserved, not memory

using Calloc = void* (*)(std::size_t, std::size_t, const char*, int);
using Realloc = void* (*)(void*, std::size_t, const char*, int);
using Free = void (*)(void*);

struct FreeBlock {
    FreeBlock* next;
};

/// A function's code, from the library's symbol table.
struct Extent {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool contains(std::uintptr_t address) const { return address > begin && address <= end; }
};

Extent extentOf(const char* name) {
    void* start = dlsym(RTLD_DEFAULT, name);
    Dl_info info{};
    void* entry = nullptr;
    if (start == nullptr || dladdr1(start, &info, &entry, RTLD_DL_SYMENT) == 0 ||
        entry == nullptr) {
        return {};
    }
    // A size of 0: not the function itself (a stub in the program), so nothing is pooled.
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    return symbol->st_size == 0 ? Extent{} : Extent{begin, begin + symbol->st_size};
}

class SmallBlockPool {
public:
    static SmallBlockPool& instance() {
        // Never destroyed: threads give their blocks back as they end, the last after exit.
        static SmallBlockPool* const pool = new SmallBlockPool();
        return *pool;
    }

    void* calloc(std::size_t count, std::size_t size, const char* file, int line,
                 std::uintptr_t caller) {
        std::size_t bytes = 0;
        if (!__builtin_mul_overflow(count, size, &bytes) && bytes != 0 && bytes <= kBlock &&
            fromPooledCaller(caller) && !libraryOnly_.load(std::memory_order_relaxed)) {
            if (void* block = take()) {
                kelvora::addLoosely(handedOut_);
                std::memset(block, 0, kBlock);
                return block;
            }
        }
        return libraryCalloc_(count, size, file, line);
    }

    void free(void* block) {
        if (owns(block)) {
            give(block);
            return;
        }
        libraryFree_(block);
    }

    void* realloc(void* block, std::size_t size, const char* file, int line) {
        if (!owns(block)) {
            return libraryRealloc_(block, size, file, line);
        }
        // A pool block grown or shrunk: moved to the library's allocation.
        void* moved = libraryCalloc_(1, size == 0 ? 1 : size, file, line);
        std::memcpy(moved, block, size < kBlock ? size : kBlock);
        give(block);
        return moved;
    }

    kelvora::SmallBlockCounts counts() const {
        kelvora::SmallBlockCounts c;
        c.handedOut = handedOut_.load();
        c.blocksMade = next_.load() / kBlock;
        return c;
    }
    void setLibraryOnly(bool libraryOnly) { libraryOnly_.store(libraryOnly); }

private:
    SmallBlockPool()
        : libraryCalloc_(reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "__ckd_calloc__"))),
          libraryRealloc_(reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "__ckd_realloc__"))),
          libraryFree_(reinterpret_cast<Free>(dlsym(RTLD_NEXT, "ckd_free"))),
          callers_{extentOf("glist_add_ptr"), extentOf("fsg_model_arcs"),
                   extentOf("hash_table_iter")} {
        void* region = mmap(nullptr, kRegion, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region != MAP_FAILED) {
            region_ = static_cast<char*>(region);
        }
    }

    bool fromPooledCaller(std::uintptr_t caller) const {
        if (region_ == nullptr) {
            return false;
        }
        for (const Extent& extent : callers_) {
            if (extent.contains(caller)) {
                return true;
            }
        }
        return false;
    }

    bool owns(const void* block) const {
        const auto* at = static_cast<const char*>(block);
        return region_ != nullptr && at >= region_ && at < region_ + kRegion;
    }

    /// This thread's free blocks; given to the shared list when the thread ends.
    struct ThreadBlocks {
        FreeBlock* head = nullptr;
        ~ThreadBlocks() {
            if (head != nullptr) {
                SmallBlockPool::instance().adopt(head);
            }
        }
    };
    static ThreadBlocks& threadBlocks() {
        thread_local ThreadBlocks blocks;
        return blocks;
    }

    void* take() {
        ThreadBlocks& mine = threadBlocks();
        if (mine.head == nullptr) {
            const std::lock_guard lock(mutex_);
            mine.head = std::exchange(shared_, nullptr);
        }
        if (FreeBlock* block = mine.head) {
            mine.head = block->next;
            return block;
        }
        const std::size_t at = next_.fetch_add(kBlock, std::memory_order_relaxed);
        return at + kBlock <= kRegion ? region_ + at : nullptr;
    }

    void give(void* block) {
        ThreadBlocks& mine = threadBlocks();
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = mine.head;
        mine.head = freed;
    }

    void adopt(FreeBlock* head) {
        FreeBlock* tail = head;
        while (tail->next != nullptr) {
            tail = tail->next;
        }
        const std::lock_guard lock(mutex_);
        tail->next = shared_;
        shared_ = head;
    }

    Calloc libraryCalloc_;
    Realloc libraryRealloc_;
    Free libraryFree_;
    std::array<Extent, 3> callers_;
    char* region_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> handedOut_{0};
    std::atomic<bool> libraryOnly_{false};
    std::mutex mutex_;
    FreeBlock* shared_ = nullptr;
};

}  // namespace

// The library's allocation functions, by name.
extern "C" {

__attribute__((visibility("default"), noinline)) void* __ckd_calloc__(std::size_t count,
                                                                      std::size_t size,
                                                                      const char* file, int line) {
    return SmallBlockPool::instance().calloc(
        count, size, file, line, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

__attribute__((visibility("default"))) void* __ckd_realloc__(void* block, std::size_t size,
                                                             const char* file, int line) {
    return SmallBlockPool::instance().realloc(block, size, file, line);
}

__attribute__((visibility("default"))) void ckd_free(void* block) {
    SmallBlockPool::instance().free(block);
}
}

namespace kelvora {

SmallBlockCounts smallBlockCounts() {
    return SmallBlockPool::instance().counts();
}

void setSmallBlocksByLibraryOnly(bool libraryOnly) {
    SmallBlockPool::instance().setLibraryOnly(libraryOnly);
}

}  // namespace kelvora
