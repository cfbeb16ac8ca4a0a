#pragma once

#include <atomic>
#include <cstdint>

namespace kelvora {

/// Adds one to a count kept only to be reported (how often a fast path was taken, millions of
/// times a minute): a plain read and write, no locked instruction, so an addition can be lost
/// when two threads add at the same moment. Exact where one thread counts.
inline void addLoosely(std::atomic<std::uint64_t>& count) {
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace kelvora
