// POSIX: no desktop drops files on a command-line tool, and a terminal
// stays open after it; the tool is always started from a shell.
#include "platform/tool_shell.h"

#include <cstdlib>
#include <sys/stat.h>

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

} // namespace toolshell
} // namespace nseq
