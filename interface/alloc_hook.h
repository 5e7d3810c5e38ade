// Heap allocations of the clipboard transfer go through here, so that tests
// can make them fail. In a normal build this is plain malloc.
#ifndef NSEQ_INTERFACE_ALLOC_HOOK_H
#define NSEQ_INTERFACE_ALLOC_HOOK_H

#include <cstddef>
#include <cstdlib>

namespace nseq {

#ifdef NSEQ_ALLOC_HOOK
void *allocateBytes(std::size_t size);
#else
inline void *allocateBytes(std::size_t size) { return std::malloc(size); }
#endif

} // namespace nseq

#endif
