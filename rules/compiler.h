// Compiler and instruction-set questions, asked here once: every other file
// uses these names and never tests the compiler itself. Each fast path has
// a plain fallback that gives the same results.
#ifndef NSEQ_RULES_COMPILER_H
#define NSEQ_RULES_COMPILER_H

#include <cstdint>

// For the few small routines of the per-line path that the compiler would
// otherwise call rather than inline.
// And for a rare branch kept out of such a routine, so that its common
// path saves no registers.
#if defined(__GNUC__)
#define NSEQ_ALWAYS_INLINE inline __attribute__((always_inline))
#define NSEQ_NEVER_INLINE __attribute__((noinline))
#else
#define NSEQ_ALWAYS_INLINE inline
#define NSEQ_NEVER_INLINE
#endif

// Set when eight bytes loaded into a 64-bit word put the first byte lowest,
// so that byte tricks over a word read the text in order.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define NSEQ_LITTLE_ENDIAN 1
#endif

// Set when SSE2 is there to be asked (emmintrin.h is included): byteMask64()
// compares 64 bytes at once, and other scans may take 16 at a time.
#if defined(__SSE2__) && defined(__GNUC__)
#define NSEQ_BYTE_MASKS 1
#include <emmintrin.h>
#endif

namespace nseq {

// The place of the lowest bit set in a mask that is not 0.
inline unsigned lowestBit(std::uint64_t mask) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(mask));
#else
  unsigned n = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++n;
  }
  return n;
#endif
}

// The number of bits set.
inline unsigned popCount(std::uint64_t mask) {
#if defined(__GNUC__) &&                                                       \
    (defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__)))
  return static_cast<unsigned>(__builtin_popcountll(mask));
#elif defined(__GNUC__)
  // x86 without the instruction: the builtin would be a library call.
  mask -= (mask >> 1) & 0x5555555555555555ull;
  mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((mask * 0x0101010101010101ull) >> 56);
#else
  unsigned n = 0;
  for (; mask; mask &= mask - 1)
    ++n;
  return n;
#endif
}

#ifdef NSEQ_BYTE_MASKS
// One bit for each byte equal to `byte` among the 64 bytes at `p`; bit 0
// for the first.
inline std::uint64_t byteMask64(const char *p, char byte) {
  const __m128i wanted = _mm_set1_epi8(byte);
  auto bits = [&](int i) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
    return std::uint64_t(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
  };
  return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
}
#endif

} // namespace nseq

#endif
