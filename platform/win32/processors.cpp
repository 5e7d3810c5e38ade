// Windows: the process affinity mask.
#include "platform/processors.h"

#include <windows.h>

namespace nseq {
namespace platform {

unsigned usableProcessors() {
  // The mask covers the processor group the process runs in, which is all
  // of its processors unless it was spread over groups on purpose.
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1)
      ++count;
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = info.dwNumberOfProcessors;
  }
  return count != 0 ? count : 1;
}

} // namespace platform
} // namespace nseq
