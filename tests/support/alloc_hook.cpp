// The test side of the allocation hook: compiled only into test programs
// that define NSEQ_ALLOC_HOOK, where a countdown can make any allocation of
// the clipboard transfer (and, through the test's operator new, of the
// core) fail. A release build has plain malloc and none of this code.
#include "interface/alloc_hook.h"

#include <atomic>

#include "tests/support/fault_injection.h"

#ifndef NSEQ_ALLOC_HOOK
#error "alloc_hook.cpp belongs to test builds with NSEQ_ALLOC_HOOK only"
#endif

namespace nseq_test {

namespace {
std::atomic<long> remaining{-1}; // allocations left before one fails; -1: off
std::atomic<bool> stickyFailure{false};
std::atomic<long> counted{0};
std::atomic<long> failed{0};
} // namespace

void failAllocation(long n, bool sticky) {
  counted = 0;
  failed = 0;
  stickyFailure = sticky;
  remaining = n;
}

void stopFailing() {
  remaining = -1;
  stickyFailure = false;
}

bool allocationFails() {
  long left = remaining.load();
  if (left < 0)
    return false;
  ++counted;
  if (left > 0) {
    remaining = left - 1;
    return false;
  }
  if (!stickyFailure)
    remaining = -1;
  ++failed;
  return true;
}

long allocationsCounted() { return counted; }
long allocationsFailed() { return failed; }

} // namespace nseq_test

namespace nseq {

void *allocateBytes(std::size_t size) {
  if (nseq_test::allocationFails())
    return nullptr;
  return std::malloc(size);
}

} // namespace nseq
