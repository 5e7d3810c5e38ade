// The processors the process may use, as the platform counts them for the
// workers: the affinity mask, not the machine's processors; and the
// workers the passes start for a count.
#include <gtest/gtest.h>

#include <sched.h>
#include <vector>

#include "interface/run/pieces.h"
#include "platform/processors.h"

using nseq::defaultSharing;
using nseq::platform::usableProcessors;

TEST(Processors, WorkersFromTwoProcessorsUp) {
  const struct {
    unsigned processors, workers;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {8, 8}, {15, 8}, {256, 8}};
  for (const auto &c : cases)
    EXPECT_EQ(defaultSharing(c.processors).workers, c.workers)
        << c.processors << " processors";
}

// Narrowed as taskset -c narrows it, the count follows the mask.
TEST(Processors, TheAffinityMaskCounts) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all))
      cpus.push_back(cpu);
  cpu_set_t some;
  CPU_ZERO(&some);
  for (std::size_t n = 1; n <= cpus.size() && n <= 3; ++n) {
    CPU_SET(cpus[cpus.size() - n], &some); // the last ones: not 0, 1, ...
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(usableProcessors(), n);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
