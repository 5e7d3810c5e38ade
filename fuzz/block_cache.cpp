// Linked into the libFuzzer binaries only: keeps freed large blocks (the
// 128 KiB buffers each pass allocates) for reuse instead of handing them
// back to AddressSanitizer, which maps and unmaps every such block and so
// took most of an iteration's time. A cached block stays poisoned, so a use
// after free is still reported; blocks are only reused for the same size.
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NSEQ_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NSEQ_FUZZ_ASAN 1
#endif

#ifdef NSEQ_FUZZ_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#else
#include <malloc.h>
#endif

namespace {

constexpr std::size_t smallest = std::size_t(1) << 16;
constexpr std::size_t slots = 32;
constexpr std::size_t budget = std::size_t(64) << 20;

struct Cached {
  void *block;
  std::size_t size;
};

std::mutex guard;
Cached cache[slots];
std::size_t used = 0;
std::size_t cachedBytes = 0;

std::size_t sizeOf(void *block) {
#ifdef NSEQ_FUZZ_ASAN
  return __sanitizer_get_allocated_size(block);
#else
  return malloc_usable_size(block);
#endif
}

void *take(std::size_t size) {
  std::lock_guard<std::mutex> lock(guard);
  for (std::size_t i = 0; i < used; ++i)
    if (cache[i].size == size) {
      void *block = cache[i].block;
      cache[i] = cache[--used];
      cachedBytes -= size;
#ifdef NSEQ_FUZZ_ASAN
      ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
      return block;
    }
  return nullptr;
}

bool keep(void *block) {
  std::size_t size = sizeOf(block);
  if (size < smallest)
    return false;
  std::lock_guard<std::mutex> lock(guard);
  if (used == slots || cachedBytes + size > budget)
    return false;
#ifdef NSEQ_FUZZ_ASAN
  ASAN_POISON_MEMORY_REGION(block, size);
#endif
  cache[used++] = {block, size};
  cachedBytes += size;
  return true;
}

void *allocate(std::size_t size) {
  if (size == 0)
    size = 1;
  if (size >= smallest)
    if (void *block = take(size))
      return block;
  return std::malloc(size);
}

void release(void *block) {
  if (block && !keep(block))
    std::free(block);
}

} // namespace

void *operator new(std::size_t size) {
  if (void *block = allocate(size))
    return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return allocate(size);
}
void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, std::size_t) noexcept { release(block); }
void operator delete[](void *block, std::size_t) noexcept { release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept {
  release(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  release(block);
}
