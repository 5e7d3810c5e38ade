// The processors the process may use, as the Windows side of the platform
// counts them: the process affinity mask, as start /affinity sets it.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/processors.h"

using nseq::platform::usableProcessors;

TEST(Processors, TheAffinityMaskCounts) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  unsigned all = 0;
  for (DWORD_PTR m = process; m != 0; m &= m - 1)
    ++all;
  EXPECT_EQ(usableProcessors(), all);
  // The highest processors of the mask, one and then two of them.
  DWORD_PTR some = 0;
  unsigned n = 0;
  for (int bit = sizeof(DWORD_PTR) * 8 - 1; bit >= 0 && n < 2; --bit) {
    const DWORD_PTR one = DWORD_PTR(1) << bit;
    if (!(process & one))
      continue;
    some |= one;
    ++n;
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), some));
    EXPECT_EQ(usableProcessors(), n);
  }
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
}
