#pragma once
// Replaces the global operator new and delete of the test program that includes this header
// (in exactly one of its files) to watch its allocations: the peak of the bytes held, and
// allocations made to fail on one thread, for code that must survive running out of memory.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bramble::test {

// While set on a thread, that thread's allocations of at least this many bytes fail.
inline thread_local std::size_t tFailAllocationsFrom = SIZE_MAX;

inline std::atomic<std::size_t> gHeldBytes{0};
inline std::atomic<std::size_t> gPeakHeldBytes{0};

// The most bytes held at once since the previous call, above what was held at that call.
inline std::size_t PeakAllocatedSince(std::size_t& aMark) {
  const std::size_t peak = gPeakHeldBytes.load();
  const std::size_t grown = peak > aMark ? peak - aMark : 0;
  aMark = gHeldBytes.load();
  gPeakHeldBytes.store(aMark);
  return grown;
}

}  // namespace bramble::test

// The replacement pair hands out and takes back malloc's blocks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t aBytes) {
  using namespace bramble::test;
  if (aBytes >= tFailAllocationsFrom) throw std::bad_alloc();
  void* block = std::malloc(aBytes == 0 ? 1 : aBytes);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t held = gHeldBytes.fetch_add(malloc_usable_size(block)) +
                           malloc_usable_size(block);
  std::size_t peak = gPeakHeldBytes.load(std::memory_order_relaxed);
  while (held > peak && !gPeakHeldBytes.compare_exchange_weak(peak, held)) {
  }
  return block;
}
void operator delete(void* aBlock) noexcept {
  if (aBlock == nullptr) return;
  bramble::test::gHeldBytes.fetch_sub(malloc_usable_size(aBlock));
  std::free(aBlock);
}
void operator delete(void* aBlock, std::size_t) noexcept { operator delete(aBlock); }
#pragma GCC diagnostic pop
