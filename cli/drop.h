// Files dropped on nseq.exe. Explorer starts the tool with their paths and
// nothing else, in a window that closes when it ends: each file is
// renumbered in place (add -i) with a backup that never replaces an earlier
// one, with a summary per file, and the window stays until a key is
// pressed. Only where the desktop starts tools so (Windows).
#ifndef NSEQ_CLI_DROP_H
#define NSEQ_CLI_DROP_H

#include <string>
#include <vector>

namespace nseq {
namespace cli {

// Whether `args` (argument 0 first) is such a start: the first argument is
// no operation and no option but names a file or folder that exists; or
// there is none, in a window of the tool's own (a double click).
bool isDrop(const std::vector<std::string> &args);

// Does the dropped files, with the options of NSEQ_OPTIONS, and waits for a
// key in a window of its own. The exit status: 0, 1 when a file failed
// (it is then unchanged), 2 when nothing was dropped or NSEQ_OPTIONS is
// wrong.
int runDrop(const std::vector<std::string> &args);

} // namespace cli
} // namespace nseq

#endif
