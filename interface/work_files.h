// The run behind ADD_N and DEL_N: the clipboard's program goes into the
// clip file, both passes read it, and the result goes into the result file.
#ifndef NSEQ_INTERFACE_WORK_FILES_H
#define NSEQ_INTERFACE_WORK_FILES_H

#include "interface/run/run.h"

namespace nseq {

// The codes the exports return.
enum ExportCode {
  ok = 0,
  clipFailed = 1,   // "foclip error": the clip file could not be made or read
  resultFailed = 2, // "foNT error": the result file could not be opened
  noMemory = 3,
  writeFailed = 4 // the result file could not be fully written or closed
};

// Runs op over the clipboard's program into the result file, numbering
// from st_num, and puts a text that cbtobuff saved back on the clipboard
// (unless the program is still there). Returns an ExportCode; anything
// thrown by the run itself comes back as noMemory.
int runOverWorkFiles(Operation op, int st_num);

} // namespace nseq

#endif
