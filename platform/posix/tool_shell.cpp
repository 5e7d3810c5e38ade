// POSIX: no desktop drops files on a command-line tool, and a terminal
// stays open after it; the tool is always started from a shell.
#include "platform/tool_shell.h"

#include <cstdlib>
#include <sys/stat.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace nseq {
namespace toolshell {

bool takesDroppedFiles() { return false; }

bool ownsItsConsole() { return false; }

void waitForKey() {}

std::string environmentVariable(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

bool pathExists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

void keepHeapForPasses() {
#ifdef __GLIBC__
  // By default glibc maps each buffer of a few hundred KiB apart, grows and
  // trims a heap per thread, and unmaps what is freed: each of those calls
  // changes the address space and flushes every processor that ran a
  // worker, about 170 of them in a run over a large program (some 7 % of
  // the wall time with workers). The pieces' buffers (the largest, of the
  // first pass's 512 KiB pieces, stay below 1 MiB) now come from the heap,
  // which keeps what is freed, in two arenas for all the threads, so that
  // the threads of the second pass reuse what those of the first freed
  // (with an arena per thread the peak memory grew by half). Larger
  // buffers are still mapped apart and given back when freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace toolshell
} // namespace nseq
