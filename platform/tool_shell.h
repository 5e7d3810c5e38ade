// How the tool starts: how the desktop starts it, and the process's heap.
// Windows Explorer starts it with the paths of the files dropped on it and
// nothing else, in a console window of its own that closes when the tool
// ends; a shell elsewhere gives no such call. One implementation file per
// platform is chosen by the build.
#ifndef NSEQ_PLATFORM_TOOL_SHELL_H
#define NSEQ_PLATFORM_TOOL_SHELL_H

#include <string>

namespace nseq {
namespace toolshell {

// Whether the desktop starts the tool with files dropped on it (Windows);
// false elsewhere.
bool takesDroppedFiles();

// Whether the tool has a console of its own, which closes when it ends:
// started from Explorer, not from a console it shares with a shell.
bool ownsItsConsole();

// Waits for a key on the console; with standard input redirected, for one
// byte of it (or its end).
void waitForKey();

// An environment variable as UTF-8; empty when it is not set.
std::string environmentVariable(const char *name);

// Whether a file or a folder of that UTF-8 name exists.
bool pathExists(const std::string &path);

// Sets the heap up for a process that takes a few large buffers in each
// pass and ends soon after: memory freed in one pass is kept for the next
// rather than given back to the system. Called before any thread starts;
// nothing where the heap needs no such setting.
void keepHeapForPasses();

} // namespace toolshell
} // namespace nseq

#endif
