#pragma once

#include <cstdint>

namespace kelvora {

/// The decoder library's list nodes and iterators, from a pool of Kelvora's.
///
/// The library's grammar search makes a list node for every HMM active in a frame and frees them
/// all at the frame's end, and makes an iterator (two small blocks) for every state whose arcs
/// it follows; through the C library's calloc (which keeps no per-thread cache for it) that was
/// a tenth of listening's CPU. Blocks of 32 bytes or less asked for by those three functions of
/// the library, and only by them, come from a pool of fixed-size blocks kept per thread instead
/// (see SmallBlockPool.cpp); everything else is allocated as before.
struct SmallBlockCounts {
    std::uint64_t handedOut = 0;   ///< blocks the pool handed out
    std::uint64_t blocksMade = 0;  ///< of them, handed out for the first time
};

/// Counts since the process started (those of every call loosely, see LooseCount.h).
SmallBlockCounts smallBlockCounts();

/// From now on every block is allocated by the library as before (blocks already handed out
/// still go back to the pool), to measure what the pool saves.
void setSmallBlocksByLibraryOnly(bool libraryOnly);

}  // namespace kelvora
