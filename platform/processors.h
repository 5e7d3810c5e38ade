// The processors this process may run on, for the count of worker threads
// that the library and the tool start. One implementation file per
// platform is chosen by the build.
#ifndef NSEQ_PLATFORM_PROCESSORS_H
#define NSEQ_PLATFORM_PROCESSORS_H

namespace nseq {
namespace platform {

// The processors of the process's CPU affinity (what taskset, a cpuset or
// start /affinity leaves it), not those of the machine; at least 1.
unsigned usableProcessors();

} // namespace platform
} // namespace nseq

#endif
