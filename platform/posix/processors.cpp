// POSIX: the affinity mask where Linux has one, the online processors
// elsewhere.
#include "platform/processors.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#endif

namespace nseq {
namespace platform {

unsigned usableProcessors() {
#ifdef __linux__
  // The mask must be at least as large as the kernel's: doubled until it
  // is (EINVAL), up to far more processors than any machine has.
  for (int bits = 1024; bits <= (1 << 20); bits *= 2) {
    cpu_set_t *mask = CPU_ALLOC(bits);
    if (!mask)
      break;
    const std::size_t size = CPU_ALLOC_SIZE(bits);
    const bool ok = sched_getaffinity(0, size, mask) == 0;
    const int count = ok ? CPU_COUNT_S(size, mask) : 0;
    CPU_FREE(mask);
    if (count > 0)
      return static_cast<unsigned>(count);
    if (ok || errno != EINVAL)
      break;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

} // namespace platform
} // namespace nseq
