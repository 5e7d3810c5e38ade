// Control of the test-only allocation hook (tests/support/alloc_hook.cpp): a
// countdown that makes a chosen allocation fail, shared by the library's
// allocateBytes and the global operator new of a fault-injection test.
#ifndef NSEQ_TESTS_FAULT_INJECTION_H
#define NSEQ_TESTS_FAULT_INJECTION_H

namespace nseq_test {

// The allocation `n` counted from now (0: the next one) fails; with `sticky`
// every later one fails too, as when memory has run out for good.
void failAllocation(long n, bool sticky = false);
// No allocation fails any more.
void stopFailing();
// Counts one allocation and says whether it is to fail. Only the hook and
// the test's operator new call this.
bool allocationFails();
// Allocations counted, and failed, since the last failAllocation.
long allocationsCounted();
long allocationsFailed();

} // namespace nseq_test

#endif
